// The package schema report: an HTML page with a package's identification, its token list and
// its grammar, each rule name on a right-hand side linked to that rule's definition.
#pragma once

#include <string>

#include "QVMorvaneIntf.h"

/// Writes the report of IPackage to FileName, replacing any older file only once the page is
/// complete. The product's identity comes from IIdentity (the hub's, by default).
void QVYaccSchemaToHtml(IQVMorvaneLanguagePackage* IPackage, const std::string& FileName,
                        IQVMorvaneIdentity* IIdentity = nullptr);
