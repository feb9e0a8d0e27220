// The package schema report: an HTML page with a package's identification, its token list and
// its grammar, each rule name on a right-hand side linked to that rule's definition.
#pragma once

#include <string>

#include "QVMorvaneIntf.h"

/// Writes the report of IPackage to FileName, replacing any older file only once the page is
/// complete. The product's identity comes from IIdentity (the hub's, by default).
void QVYaccSchemaToHtml(IQVMorvaneLanguagePackage* IPackage, const std::string& FileName,
                        IQVMorvaneIdentity* IIdentity = nullptr);

/// The package's schema as text: every grammar rule (number, name, body) and every token (number,
/// kind as the id of "t" elements, name), one per line, tab-separated, each list under a "#" line.
std::string QVSchemaListing(IQVMorvaneLanguagePackage* IPackage);
