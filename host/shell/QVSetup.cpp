/*
 * Fills the options in two steps that share one report: package libraries from the folder first,
 * then starter queries for the languages now registered. Problems with a library or the starter
 * file are added to the report's failures, so one bad library does not stop the rest.
 */
#include "QVSetup.h"

#include <algorithm>
#include <filesystem>

#include "QVBusinessRules.h"
#include "QVErrors.h"
#include "QVPackageResolution.h"
#include "QVStarterQueries.h"
#include "QVWorkspaceBuild.h"

namespace fs = std::filesystem;

namespace {

using TAPackage = TAOptions_APackages_APackage;

void registerLibraries(TAOptions& Options, const std::string& Folder, TQVSetupReport& Report) {
  std::vector<std::string> libraries;
  std::error_code ec;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == ".mlp")
      libraries.push_back(it->path().filename().string());
  // Directory order is unspecified; sorting makes registration order repeatable.
  std::sort(libraries.begin(), libraries.end());
  Report.LibrariesFound = libraries.size();
  TAOptions_APackages* packages = Options.GetAPackages();
  for (const auto& lib : libraries) {
    TAPackage* entry = packages->AppendEmpty();
    entry->SetLibraryPath(lib);
    try {
      // Until this call the entry has just its path; its BaseLanguage is read only afterwards.
      TQVPackageRules().AssertObject(*entry);
      Report.Done.push_back("Registered package " + entry->GetBaseLanguage() + " (" + lib + ").");
      continue;
    } catch (const EQVError& e) {
      // A duplicate package is dropped without a failure, so setup can run again on the same
      // options.
      if (e.Kind() != TQVErrorKind::DuplicatePackage) Report.Failures.push_back(e.what());
    } catch (const std::exception& e) {
      Report.Failures.push_back(e.what());
    }
    // Drop the trial entry again.
    packages->Last();
    // Last moves the cursor to the entry just appended, which is the one Remove takes out.
    packages->Remove();
  }
}

void addStarterQueries(TAOptions& Options, const std::string& Folder, TQVSetupReport& Report) {
  TAOptions_APackages* packages = Options.GetAPackages();
  std::vector<TQVStarterQuery> starters;
  try {
    starters = QVReadStarterQueries(Folder);
  } catch (const std::exception& e) {
    Report.Failures.push_back(std::string("Unable to read the starter queries: ") + e.what());
  }
  for (const auto& sq : starters) {
    TAPackage* package = nullptr;
    for (packages->First(); !package && !packages->Eol(); packages->Next())
      if (packages->CurrentElement()->GetBaseLanguage() == sq.BaseLanguage)
        package = packages->CurrentElement();
    // Skips languages without a package and queries already present, which keep the user's
    // changes.
    if (!package || QVFindQuery(Options, sq.QueryGuid)) continue;
    std::vector<std::pair<std::string, std::string>> columns;
    for (const auto& c : sq.Columns) columns.emplace_back(c.Name, c.What);
    QVAddQuery(Options, sq.QueryGuid, sq.Name, sq.Where, columns, package)
        ->SetDescription(sq.Description);
    Report.Done.push_back("Added query " + sq.Name + ".");
  }
}

}  // namespace

TQVSetupReport QVSetupOptions(TAOptions& Options, const std::string& Folder) {
  TQVSetupReport report;
  // Must come first: starter queries are linked to packages found by language.
  registerLibraries(Options, Folder, report);
  addStarterQueries(Options, Folder, report);
  return report;
}
