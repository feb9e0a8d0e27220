// Lookups in the options a front end makes before it runs anything: which installed package a
// name means (BaseLanguage, PackageGuid or library path), which package reads a file or a set of
// paths (by file filter, then by the rules a query's blanks name), which query a name means.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"
#include "QVObjectSchema.h"
#include "QVWorkspaceBuild.h"

/// The installed package that P names: its BaseLanguage, its PackageGuid (both without letter
/// case) or its LibraryPath, tried in that order; null when none.
TAOptions_APackages_APackage* QVFindInstalledPackage(TAOptions& Options, const std::string& P);
/// The installed package that P names by its BaseLanguage or its PackageGuid only; null when
/// none. For names from files that come with the sources (a repository's rules file): such a
/// file must never name a library path, since loading a library runs its code.
TAOptions_APackages_APackage* QVFindPackageByLanguageOrGuid(TAOptions& Options,
                                                            const std::string& P);
/// The tail of an "Unknown package" message: "installed: \"A\", \"B\"" or how to install some.
std::string QVKnownPackages(TAOptions& Options);
/// The package P: installed, or for a library path (with a "/" or ending in ".mlp") registered
/// for this session only - another build of an installed package (same PackageGuid) then stands in
/// for it. Raises EQVError (Setup) when P names no package.
TAOptions_APackages_APackage* QVResolvePackage(TAOptions& Options, const std::string& P);
/// A new instance of the package; raises EQVError (Setup) when it cannot be made.
TQVIntf<IQVMorvaneLanguagePackage> QVCreatePackage(const TAOptions_APackages_APackage& P);
/// The package's file name filter ("*.pas;*.dpr").
std::string QVPackageFileFilter(IQVMorvaneLanguagePackage* IPackage);

/// The first installed package whose file filter passes FileName. A package that cannot be
/// loaded is skipped, its reason given to OnSkipped. Raises EQVError (Setup) when none reads it.
TAOptions_APackages_APackage* QVPackageForFile(
    TAOptions& Options, const std::string& FileName,
    const std::function<void(const std::string&)>& OnSkipped);

/// The rule names written in "<%" ... "%>" blanks of Text, in order.
std::vector<std::string> QVBlankNames(const std::string& Text);
/// True when the package's grammar has a rule, or its token table a token, of every name in Names.
bool QVGrammarHasRules(IQVMorvaneLanguagePackage* IPackage, const std::vector<std::string>& Names);

/// A package chosen for a set of paths, with the files it reads there.
struct TQVPackageChoice {
  TAOptions_APackages_APackage* Package = nullptr;
  std::vector<std::string> Files;       ///< as QVExpandPaths gives them with the package's filter
  std::vector<TQVFileStatus> Statuses;  ///< beside Files, as the expansion took them
};
/// The package for Paths when none is named: the installed package that reads some of the files;
/// when several do (a folder of units and forms), the one whose grammar has every rule that the
/// blanks of QueryText name. Raises EQVError (Setup) when no package reads the files, (Usage)
/// when the choice stays open. Jobs: the threads that look at the paths (0: all cores).
TQVPackageChoice QVChoosePackageForPaths(TAOptions& Options, const std::vector<std::string>& Paths,
                                         const std::string& QueryText, unsigned Jobs = 1);

/// The query that Q names, by QueryGuid (without letter case) or by Name; null when none.
TAOptions_AQueries_AQuery* QVFindQuery(TAOptions& Options, const std::string& Q);
