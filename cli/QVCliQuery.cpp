// morvane-cli query --where XPATH [--column NAME=XPATH]... [--package P] PATH...
#include "QVCliCommands.h"
#include "QVCliSession.h"
#include "QVErrors.h"
#include "QVHits.h"
#include "QVPackageResolution.h"
#include "QVQuery.h"
#include "QVUtility.h"
#include "QVWorkspaceBuild.h"

namespace {

/// The --column values as (name, expression); without any, File, Line and Text.
std::vector<std::pair<std::string, std::string>> columnsOf(const TQVCliArgs& Args) {
  std::vector<std::pair<std::string, std::string>> columns;
  for (const auto& c : Args.values("--column")) {
    auto eq = c.find('=');
    if (eq == std::string::npos || eq == 0)
      throw EQVError(TQVErrorKind::Usage, "a column is NAME=XPATH, not '" + c + "'.");
    // The json format keys each hit's values by column name.
    const std::string name = c.substr(0, eq);
    for (const auto& [known, what] : columns)
      if (known == name)
        throw EQVError(TQVErrorKind::Usage, "the column name '" + name + "' is given twice.");
    columns.emplace_back(name, QVXPathToAttributeText(c.substr(eq + 1)));
  }
  if (columns.empty())
    columns = {{"File", "/url/@id"}, {"Line", "@ln"}, {"Text", "translate(., '&#13;&#10;', '')"}};
  return columns;
}

}  // namespace

int QVCliCmdQuery(TQVCliSession& S) {
  if (!S.Args.has("--where"))
    throw EQVError(TQVErrorKind::Usage,
                   "--where XPATH is required (see 'morvane-cli query --help').");
  const std::pair<size_t, size_t> part =
      S.Args.has("--shard") ? QVCliShard(S.Args) : std::pair<size_t, size_t>{1, 1};
  QVCliLoadOptions(S, false);
  // Which package: the one named, else the installed one that reads the files (with several,
  // the one whose grammar has every rule the query's blanks name).
  TQVPackageChoice choice;
  if (S.Args.has("--package")) {
    choice.Package = QVResolvePackage(S.Options(), S.Args.value("--package"));
    std::vector<std::vector<TQVFileStatus>> statuses;
    choice.Files =
        QVExpandPathsForFilters(S.Args.Positional,
                                {QVPackageFileFilter(QVCreatePackage(*choice.Package).get())},
                                S.Args.Jobs, &statuses)
            .front();
    choice.Statuses = std::move(statuses.front());
  } else {
    std::string text = S.Args.value("--where");
    for (const auto& c : S.Args.values("--column")) text += c;
    choice = QVChoosePackageForPaths(S.Options(), S.Args.Positional, text, S.Args.Jobs);
  }
  if (S.Args.has("--shard")) {
    const TQVShardRange r = QVShardRange(choice.Files.size(), part.first, part.second);
    choice.Files = std::vector<std::string>(choice.Files.begin() + static_cast<long>(r.First),
                                            choice.Files.begin() + static_cast<long>(r.Last));
    choice.Statuses =
        std::vector<TQVFileStatus>(choice.Statuses.begin() + static_cast<long>(r.First),
                                   choice.Statuses.begin() + static_cast<long>(r.Last));
  }
  const auto columns = columnsOf(S.Args);
  // The ad-hoc query lives in the options for this run only; they are not saved. Its
  // expressions are XPath as typed; the query holds them as the attribute text they become.
  TAOptions_AQueries_AQuery* query =
      QVAddQuery(S.Options(), QVCreateGuid(), "query",
                 QVXPathToAttributeText(S.Args.value("--where")), columns, choice.Package);
  QVCheckQueryCompiles(QVCreatePackage(*choice.Package).get(), *query);
  // A workspace of one project holding the files, linked to the options as a real one is.
  TAWorkspace ws(nullptr);
  ws.ActivateLinkTo(&S.Options());
  auto* project = QVAddProject(&ws, "query", choice.Package, query);
  QVCliProcessingOptions(S).StoreInProject(*project->GetAOptions());
  QVAddFiles(project, choice.Files, S.Args.Jobs, &choice.Statuses);
  QVCliRefuseOutputOverInputs(S, choice.Files);  // the project's files
  std::vector<TQVProjectRunResult> runs;
  runs.push_back(QVCliRunProject(S, project, choice.Package, query));
  ws.DiactivateLinkTo(&S.Options());
  QVCliWriteOutput(S, QVCliFormatHits(S, runs));
  return S.ExitStatus();
}
