// Setup of the options: registration of the package libraries found in the program's folder and
// the starter queries of each installed language. Adds what is missing; never removes or changes
// what is there.
#pragma once

#include <string>
#include <vector>

#include "QVObjectSchema.h"

/// What setup did.
struct TQVSetupReport {
  size_t LibrariesFound = 0;          ///< package libraries (*.mlp) in the folder
  std::vector<std::string> Done;      ///< "Registered package L (file)." and "Added query N."
  std::vector<std::string> Failures;  ///< why a library could not be registered, one each
};

/// Registers every package library (*.mlp) of Folder (the program's folder: an entry keeps the bare
/// file name, which the loader looks up there), in name order (a library
/// whose PackageGuid is installed already is no failure), then adds every starter query of an
/// installed language whose QueryGuid is missing.
TQVSetupReport QVSetupOptions(TAOptions& Options, const std::string& Folder);
