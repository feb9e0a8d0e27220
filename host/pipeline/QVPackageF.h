// The package loader: loads a package library by name or path, once per name for the whole run,
// and makes package objects through its one export. Libraries stay loaded until the program ends.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "QVErrors.h"
#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"

/// The loaded libraries: the name as the caller gave it, and the module handle.
using TQVDllHandles = std::vector<std::pair<std::string, void*>>;
/// The process-wide list; names are compared case-insensitively. Unloaded at program end.
const TQVDllHandles& gDllHandles();

/// Unloads every listed library, first entry first, and empties the list. Runs at program end;
/// every package object must have been released before.
void QVUnloadPackageLibraries();

/// BaseName unchanged if it has a folder part; else the program's folder followed by BaseName
/// (never the current folder or the library search path); empty if the program path is unknown.
std::string GetLibraryFullName(const std::string& BaseName);

/// Loads LibraryName (once) and makes a package object with the export; raises "Unable to load
/// dynamic library (...).", "Dynamic library did not contain expected method (...)." or "Error
/// while accessing dynamic library content (...).", or "Dynamic library did not return a language
/// package (...)." when the object does not answer QueryInterface for IQVMorvaneLanguagePackage.
/// IContext goes to the export unchanged.
void QVCreateInstance(const std::string& LibraryName, IQVMorvaneExecutionContext* IContext,
                      TQVIntf<IQVMorvaneLanguagePackage>& IPackage);
/// The same for a library name given as a system string.
void QVCreateInstance(const char16_t* LibraryName, IQVMorvaneExecutionContext* IContext,
                      TQVIntf<IQVMorvaneLanguagePackage>& IPackage);
/// Releases the caller's package object and clears the variable; the library stays loaded.
void QVDestroyInstance(TQVIntf<IQVMorvaneLanguagePackage>& IPackage);
