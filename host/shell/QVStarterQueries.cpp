/*
 * Reads the starter rules file as ordinary rules and converts them to the attribute text that the
 * options store.
 */
#include "QVStarterQueries.h"

#include <sys/stat.h>

#include <filesystem>

#include "QVErrors.h"
#include "QVQuery.h"
#include "QVRules.h"
#include "QVUtility.h"

std::vector<TQVStarterQuery> QVReadStarterQueries(const std::string& Folder) {
  const std::string file = (std::filesystem::path(Folder) / kQVStarterRulesFile).string();
  struct stat st {};
  // A missing file means no starters, not an error.
  if (::stat(file.c_str(), &st) != 0) return {};
  std::vector<TQVStarterQuery> queries;
  for (const auto& r : QVReadRulesFile(file)) {
    if (r.Guid.empty())
      throw EQVError(TQVErrorKind::Setup,
                     file + ": rule " + r.Id + ": a starter rule has a \"guid\", the QueryGuid.");
    TQVStarterQuery q{r.Guid, r.Package, r.Name, r.Description, QVXPathToAttributeText(r.Where),
                      {}};
    for (const auto& c : r.Columns) q.Columns.push_back({c.Name, QVXPathToAttributeText(c.XPath)});
    queries.push_back(std::move(q));
  }
  return queries;
}

const std::vector<TQVStarterQuery>& QVStarterQueries() {
  // Filled on the first call; if reading throws, nothing is kept and the next call tries again.
  static const std::vector<TQVStarterQuery> queries = QVReadStarterQueries(QVGetProgramFolder());
  return queries;
}
