// morvane-cli check --rules FILE... PATH...: the rules of rules files over files and folders, as
// a report that CI systems read (text like a compiler, csv, json, SARIF).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "QVCheckReport.h"
#include "QVCliCommands.h"
#include "QVCliSession.h"
#include "QVErrors.h"
#include "QVPackageResolution.h"
#include "QVProjectRun.h"
#include "QVQuery.h"
#include "QVRules.h"
#include "QVUtility.h"
#include "QVVerInfo.h"
#include "QVWideString.h"
#include "QVWorkerPool.h"
#include "QVWorkspaceBuild.h"

namespace fs = std::filesystem;

namespace {

int severityRank(const std::string& S) { return S == "error" ? 3 : S == "warning" ? 2 : 1; }

/// The lines of the source files that hits are in, read once each.
class TLineCache {
 public:
  /// Reads the files not read yet, on up to Jobs threads.
  void Preload(const std::vector<std::string>& Files, unsigned Jobs) {
    std::vector<std::string> missing;
    for (const auto& f : Files)
      if (!fLines.count(f)) missing.push_back(f);
    std::vector<std::vector<std::string>> read(missing.size());
    QVParallelFor(missing.size(), Jobs, [&](size_t Begin, size_t End) {
      for (size_t i = Begin; i < End; ++i) read[i] = readLines(missing[i]);
    });
    for (size_t i = 0; i < missing.size(); ++i) fLines.emplace(missing[i], std::move(read[i]));
  }
  /// The lines of a file read before (none for another): safe on any number of threads.
  const std::vector<std::string>& lines(const std::string& File) const {
    static const std::vector<std::string> none;
    auto it = fLines.find(File);
    return it != fLines.end() ? it->second : none;
  }

 private:
  static std::vector<std::string> readLines(const std::string& File) {
    std::vector<std::string> lines;
    try {
      const std::string text = QVReadWholeFile(File);
      size_t start = 0;
      while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
      }
    } catch (const std::exception&) {
    }
    return lines;
  }
  std::map<std::string, std::vector<std::string>> fLines;
};

std::string trim(const std::string& S) {
  const size_t a = S.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return S.substr(a, S.find_last_not_of(" \t") - a + 1);
}

int columnOf(const std::vector<std::string>& Columns, const std::string& Name) {
  for (size_t i = 0; i < Columns.size(); ++i)
    if (Columns[i] == Name) return static_cast<int>(i);
  return -1;
}

const char* kStarterRules = "starter-rules.json";

/// The rule ids a fixture line expects: "expect: ID[, ID]..." in a comment.
std::vector<std::string> expectedIds(const std::string& Line) {
  std::vector<std::string> ids;
  const std::string tag = "expect:";
  size_t at = Line.find(tag);
  if (at == std::string::npos) return ids;
  const std::string before = Line.substr(0, at);
  if (before.find("//") == std::string::npos && before.find('{') == std::string::npos &&
      before.find("(*") == std::string::npos)
    return ids;
  size_t i = at + tag.size();
  while (i < Line.size()) {
    while (i < Line.size() && (Line[i] == ' ' || Line[i] == ',' || Line[i] == '\t')) ++i;
    size_t j = i;
    while (j < Line.size() && Line[j] != ' ' && Line[j] != ',' && Line[j] != '\t' &&
           Line[j] != '}' && Line[j] != '*' && Line[j] != '\r')
      ++j;
    if (j == i) break;
    ids.push_back(Line.substr(i, j - i));
    i = j;
  }
  return ids;
}

/// The sidecar of a fixture whose text has no comments (a form): FILE.expect beside FILE.
const char* kSidecar = ".expect";

/// One line of a sidecar: "LINE: ID[, ID]..." with, optionally, "| TEXT" after it, the
/// fixture's line (trimmed) as it must read; blank lines and lines starting with '#' say
/// nothing. Answers why the line is not such a mark (empty when it is one or says nothing).
std::string sidecarMark(const std::string& Mark, const std::vector<std::string>& Fixture,
                        int32_t& Line, std::vector<std::string>& Ids) {
  const std::string m = trim(Mark);
  if (m.empty() || m[0] == '#') return "";
  const size_t colon = m.find(':');
  const std::string number = colon == std::string::npos ? "" : m.substr(0, colon);
  if (number.empty() || number.size() > 9 ||
      number.find_first_not_of("0123456789") != std::string::npos)
    return "a mark is 'LINE: RULE-ID[, RULE-ID]... [| TEXT]'";
  Line = static_cast<int32_t>(std::stol(number));
  if (Line < 1 || static_cast<size_t>(Line) > Fixture.size())
    return "the fixture has no line " + number;
  const size_t bar = m.find('|', colon);
  std::string idList =
      m.substr(colon + 1, bar == std::string::npos ? std::string::npos : bar - colon - 1);
  for (char& c : idList)
    if (c == ',' || c == '\t') c = ' ';
  for (size_t i = 0; i < idList.size();) {
    const size_t j = std::min(idList.find(' ', i), idList.size());
    if (j > i) Ids.push_back(idList.substr(i, j - i));
    i = j + 1;
  }
  if (Ids.empty()) return "a mark names at least one rule id";
  if (bar != std::string::npos) {
    const std::string want = trim(m.substr(bar + 1));
    const std::string have = trim(Fixture[static_cast<size_t>(Line) - 1]);
    if (want != have) {
      Ids.clear();
      return "line " + number + " reads '" + QVValidUtf8(have) + "', not '" + QVValidUtf8(want) +
             "'";
    }
  }
  return "";
}

/// Compares the findings with the fixtures' "expect:" comments: a line per missing or unexpected
/// hit on standard output, a summary line on standard error; 0 when all match, else 1.
int testFixtures(TQVCliSession& S, const TQVCheckReport& Report, const std::set<std::string>& Files,
                 const std::string& Base) {
  std::set<std::tuple<std::string, int32_t, std::string>> expected, found;
  TLineCache lines;
  {
    std::vector<std::string> read;
    for (const auto& f : Files) {
      read.push_back(f);
      if (fs::is_regular_file(f + kSidecar)) read.push_back(f + kSidecar);
    }
    lines.Preload(read, S.Args.Jobs);
  }
  std::string out;
  size_t badMarks = 0;
  for (const auto& f : Files) {
    const auto& text = lines.lines(f);
    const std::string rel = QVRelativePath(f, Base);
    // A fixture with a sidecar (a form: its text has no comments) takes its marks from there.
    if (fs::is_regular_file(f + kSidecar)) {
      const auto& marks = lines.lines(f + kSidecar);
      for (size_t i = 0; i < marks.size(); ++i) {
        std::vector<std::string> ids;
        int32_t line = 0;
        std::string why = sidecarMark(marks[i], text, line, ids);
        if (!why.empty()) {
          out +=
              QVRelativePath(f + kSidecar, Base) + ":" + std::to_string(i + 1) + ": " + why + "\n";
          ++badMarks;
        }
        for (const auto& id : ids) expected.insert({rel, line, id});
      }
      continue;
    }
    for (size_t i = 0; i < text.size(); ++i)
      for (const auto& id : expectedIds(text[i]))
        expected.insert({rel, static_cast<int32_t>(i + 1), id});
  }
  for (const auto& f : Report.Findings)
    if (!f.Suppressed) found.insert({f.File, f.Line, Report.Rules[f.Rule].Id});
  size_t missing = 0, unexpected = 0;
  for (const auto& [file, line, id] : expected)
    if (!found.count({file, line, id})) {
      out += file + ":" + std::to_string(line) + ": missing hit of " + id + "\n";
      ++missing;
    }
  for (const auto& [file, line, id] : found)
    if (!expected.count({file, line, id})) {
      out += file + ":" + std::to_string(line) + ": unexpected hit of " + id + "\n";
      ++unexpected;
    }
  for (const auto& e : Report.Errors)
    S.Console.error(e.File.empty() ? "morvane-cli check: " + e.Message
                                   : QVCliRecordLine(e.File, e.Line, e.Col, "error", e.Message));
  QVCliWriteOutput(S, out);
  S.Console.error(std::to_string(Files.size()) + " fixture files, " +
                  std::to_string(Report.Rules.size()) + " rules, " +
                  std::to_string(expected.size()) + " expected hits, " + std::to_string(missing) +
                  " missing, " + std::to_string(unexpected) + " unexpected");
  return missing || unexpected || badMarks || !Report.Errors.empty() ? kQVExitErrors : kQVExitOk;
}

}  // namespace

int QVCliCmdCheck(TQVCliSession& S) {
  const auto started = std::chrono::steady_clock::now();
  // --test DIR checks the rules against fixtures: DIR is the path and the base of the report,
  // the starter rules beside the program are the rules when no --rules is given.
  const bool testing = S.Args.has("--test");
  std::vector<std::string> paths = S.Args.Positional;
  std::vector<std::string> rulesFiles = S.Args.values("--rules");
  if (testing) {
    if (!paths.empty() || S.Args.has("--baseline") || S.Args.has("--relative-to"))
      throw EQVError(TQVErrorKind::Usage,
                     "--test DIR takes no PATH, --baseline or --relative-to (see 'morvane-cli "
                     "check --help').");
    if (!QVDirectoryExists(S.Args.value("--test")))
      throw EQVError(TQVErrorKind::Usage,
                     "--test names no folder (" + S.Args.value("--test") + ").");
    paths = {S.Args.value("--test")};
    if (rulesFiles.empty()) rulesFiles = {QVGetProgramFolder() + kStarterRules};
  } else if (paths.empty()) {
    throw EQVError(TQVErrorKind::Usage,
                   "missing arguments: usage is 'morvane-cli check --rules FILE... PATH...' (see "
                   "'morvane-cli check --help').");
  }
  if (rulesFiles.empty())
    throw EQVError(TQVErrorKind::Usage,
                   "--rules FILE is required (see 'morvane-cli check --help').");
  const std::string format = S.Args.value("--format", "text");
  if (format == "html")
    throw EQVError(TQVErrorKind::Usage, "check writes text, csv, json or sarif, not html.");
  const std::string failOn = S.Args.value("--fail-on", "error");
  if (failOn != "error" && failOn != "warning" && failOn != "note")
    throw EQVError(TQVErrorKind::Usage,
                   "--fail-on is error, warning or note, not '" + failOn + "'.");
  const std::pair<size_t, size_t> part =
      S.Args.has("--shard") ? QVCliShard(S.Args) : std::pair<size_t, size_t>{1, 1};
  const std::string base = testing ? paths[0] : S.Args.value("--relative-to", ".");
  if (!QVDirectoryExists(base))
    throw EQVError(TQVErrorKind::Usage, "--relative-to names no folder (" + base + ").");

  TQVCheckReport report;
  for (const auto& file : rulesFiles)
    for (auto& r : QVReadRulesFile(file)) {
      for (const auto& known : report.Rules)
        if (known.Id == r.Id)
          throw EQVError(TQVErrorKind::Setup,
                         file + ": the rule id '" + r.Id + "' is given by another rules file too.");
      report.Rules.push_back(std::move(r));
    }
  std::set<std::string> baseline;
  if (S.Args.has("--baseline")) {
    const std::string b = S.Args.value("--baseline");
    std::string text;
    try {
      text = QVReadWholeFile(b);
    } catch (const std::exception& e) {
      throw EQVError(TQVErrorKind::Setup, std::string(e.what()));
    }
    baseline = QVReadBaseline(text, b);
  }
  QVCliLoadOptions(S, false);
  const TQVProcessingOptions processing = QVCliProcessingOptions(S);

  // The rules by package, in the order of the rules files. A rules file comes with the sources,
  // so it names a package by language or GUID only, never by a library path.
  std::map<TAOptions_APackages_APackage*, std::vector<size_t>> byPackage;
  std::vector<TAOptions_APackages_APackage*> packageOrder;
  for (size_t i = 0; i < report.Rules.size(); ++i) {
    auto* p = QVFindPackageByLanguageOrGuid(S.Options(), report.Rules[i].Package);
    if (!p) {
      report.Errors.push_back({"", 0, 0, report.Rules[i].Id,
                               "rule " + report.Rules[i].Id + ": no installed package for '" +
                                   report.Rules[i].Package + "' (" + QVKnownPackages(S.Options()) +
                                   ")."});
      continue;
    }
    if (!byPackage.count(p)) packageOrder.push_back(p);
    byPackage[p].push_back(i);
  }

  TLineCache lines;
  std::set<std::string> allFiles, seenErrors;
  size_t reused = 0, failed = 0;
  TAWorkspace ws(nullptr);
  ws.ActivateLinkTo(&S.Options());
  std::vector<std::string> inputs = rulesFiles;
  // A file named one by one goes to the packages whose filter passes it, as a folder's files do;
  // one that none of them passes goes to each (and is reported by those that cannot read it).
  // The paths are looked at once for all the packages.
  std::vector<TQVIntf<IQVMorvaneLanguagePackage>> pkgs;
  std::vector<std::string> filterTexts;
  for (auto* package : packageOrder) {
    pkgs.push_back(QVCreatePackage(*package));
    filterTexts.push_back(QVPackageFileFilter(pkgs.back().get()));
  }
  const std::vector<TQVFileNameFilter> filters(filterTexts.begin(), filterTexts.end());
  const auto anyPasses = [&](const std::string& File) {
    return std::any_of(filters.begin(), filters.end(),
                       [&](const TQVFileNameFilter& f) { return f.Passes(File); });
  };
  std::vector<std::vector<TQVFileStatus>> found;
  std::vector<std::vector<std::string>> expanded =
      QVExpandPathsForFilters(paths, filterTexts, S.Args.Jobs, &found);
  for (size_t pi = 0; pi < packageOrder.size(); ++pi) {
    auto* package = packageOrder[pi];
    const TQVIntf<IQVMorvaneLanguagePackage>& pkg = pkgs[pi];
    std::vector<std::string> files;
    std::vector<TQVFileStatus> statuses;
    for (size_t i = 0; i < expanded[pi].size(); ++i) {
      const std::string& file = expanded[pi][i];
      const bool named = found[pi][i].Looked;
      if (named && !filters[pi].Passes(file) && anyPasses(file)) continue;
      files.push_back(file);
      statuses.push_back(found[pi][i]);
    }
    // A shard takes the part of each package's files that 'query --shard' takes.
    if (part.second > 1) {
      const TQVShardRange r = QVShardRange(files.size(), part.first, part.second);
      files = std::vector<std::string>(files.begin() + static_cast<long>(r.First),
                                       files.begin() + static_cast<long>(r.Last));
      statuses = std::vector<TQVFileStatus>(statuses.begin() + static_cast<long>(r.First),
                                            statuses.begin() + static_cast<long>(r.Last));
    }
    if (files.empty()) continue;
    inputs.insert(inputs.end(), files.begin(), files.end());
    for (const auto& f : files) allFiles.insert(f);
    // Every rule of the package in one pass: each file compiled (or its tree reused) and
    // loaded once, every rule's query applied to it.
    std::vector<size_t> passRules;
    std::vector<TAOptions_AQueries_AQuery*> passQueries;
    for (size_t ri : byPackage[package]) {
      const TQVRule& rule = report.Rules[ri];
      std::vector<std::pair<std::string, std::string>> columns;
      bool hasFile = false, hasLine = false;
      for (const auto& c : rule.Columns) {
        columns.emplace_back(c.Name, QVXPathToAttributeText(c.XPath));
        hasFile = hasFile || c.Name == "File";
        hasLine = hasLine || c.Name == "Line";
      }
      if (!hasFile) columns.emplace_back("File", "/url/@id");
      if (!hasLine) columns.emplace_back("Line", "@ln");
      auto* query = QVAddQuery(S.Options(), QVCreateGuid(), rule.Name,
                               QVXPathToAttributeText(rule.Where), columns, package);
      try {
        QVCheckQueryCompiles(pkg.get(), *query);
      } catch (const std::exception& e) {
        report.Errors.push_back({"", 0, 0, rule.Id, "rule " + rule.Id + ": " + e.what()});
        continue;
      }
      passRules.push_back(ri);
      passQueries.push_back(query);
    }
    if (passQueries.empty()) continue;
    auto* project = QVAddProject(&ws, package->GetBaseLanguage(), package, passQueries.front());
    processing.StoreInProject(*project->GetAOptions());
    // A check reports every file that fails, not the first hundred records.
    project->GetAOptions()->SetMaxErrors(INT32_MAX);
    QVAddFiles(project, files, S.Args.Jobs, &statuses);
    TQVQueriesRunResult run;
    std::vector<std::string> events;
    try {
      QVRunProjectQueries(
          S.Progress.get(), pkg.get(), project, passQueries,
          [&](const std::string& Event) { events.push_back(Event); }, run, S.Args.Jobs);
    } catch (const std::exception& e) {
      // What leaves the run is an error of every rule of the pass.
      for (size_t ri : passRules)
        report.Errors.push_back(
            {"", 0, 0, report.Rules[ri].Id, "rule " + report.Rules[ri].Id + ": " + e.what()});
      run.Hits.clear();
      run.Errors.clear();
    }
    S.Console.clearProgress();
    reused += static_cast<size_t>(run.FilesReused);
    // The files whose tree was neither compiled nor reused are those that failed.
    failed += files.size() - std::min(files.size(), static_cast<size_t>(run.FilesCompiled) +
                                                        static_cast<size_t>(run.FilesReused));
    // A file that does not compile is said once.
    auto* errors = project->GetAErrors();
    for (errors->First(); !errors->Eol(); errors->Next()) {
      auto* e = errors->CurrentElement();
      const std::string line =
          QVCliRecordLine(e->GetUrl(), e->GetLineNo(), e->GetLinePos(), "", e->GetReason());
      if (e->GetCategory() != "Error" || !seenErrors.insert(line).second) continue;
      report.Errors.push_back({QVRelativePath(e->GetUrl(), base),
                               static_cast<int32_t>(e->GetLineNo()),
                               static_cast<int32_t>(e->GetLinePos()), "", e->GetReason()});
    }
    for (const auto& ev : events)
      if (seenErrors.insert(ev).second) report.Errors.push_back({"", 0, 0, "", ev});
    // The sources the hits are in, read on every core before the hits become findings.
    {
      std::vector<std::string> sources;
      std::set<std::string> seen;
      for (size_t k = 0; k < passRules.size() && k < run.Hits.size(); ++k) {
        const int fileCol = columnOf(run.Hits[k].Columns, "File");
        if (fileCol < 0) continue;
        for (const auto& row : run.Hits[k].Rows)
          if (seen.insert(row[static_cast<size_t>(fileCol)]).second)
            sources.push_back(row[static_cast<size_t>(fileCol)]);
      }
      lines.Preload(sources, S.Args.Jobs);
    }
    for (size_t k = 0; k < passRules.size() && k < run.Hits.size(); ++k) {
      const size_t ri = passRules[k];
      const TQVRule& rule = report.Rules[ri];
      if (k < run.Errors.size() && !run.Errors[k].empty()) {
        report.Errors.push_back({"", 0, 0, rule.Id, "rule " + rule.Id + ": " + run.Errors[k]});
        continue;
      }
      const TQVHitTable& hits = run.Hits[k];
      const int fileCol = columnOf(hits.Columns, "File");
      const int lineCol = columnOf(hits.Columns, "Line");
      // Each hit becomes its finding on every core (the report is only read meanwhile), and
      // the findings join the report in the order of the hits.
      const size_t count = hits.Rows.size();
      std::vector<TQVFinding> made(count);
      std::vector<char> kept(count, 0);
      QVParallelFor(count, S.Args.Jobs, [&](size_t Begin, size_t End) {
        // The hits of a file come one after the other: its relative path is made once.
        std::string lastSource, lastRelative;
        bool haveLast = false;
        for (size_t i = Begin; i < End; ++i) {
          const std::vector<std::string>& row = hits.Rows[i];
          TQVFinding& f = made[i];
          f.Rule = ri;
          const std::string source = fileCol >= 0 ? row[static_cast<size_t>(fileCol)] : "";
          if (!haveLast || source != lastSource) {
            lastRelative = QVRelativePath(source, base);
            lastSource = source;
            haveLast = true;
          }
          f.File = lastRelative;
          f.Line = lineCol >= 0
                       ? static_cast<int32_t>(std::atoi(row[static_cast<size_t>(lineCol)].c_str()))
                       : 0;
          f.Message = QVRuleMessage(rule, hits.Columns, row);
          f.Columns = hits.Columns;
          f.Row = row;
          const auto& text = lines.lines(source);
          if (f.Line > 0 && static_cast<size_t>(f.Line) <= text.size()) {
            const std::string& here = text[static_cast<size_t>(f.Line) - 1];
            const std::string above = f.Line > 1 ? text[static_cast<size_t>(f.Line) - 2] : "";
            f.LineText = trim(here);
            f.Suppressed = QVIsSuppressed(here, above, rule.Id);
          }
          kept[i] = baseline.empty() || !baseline.count(QVBaselineKey(report, f));
        }
      });
      for (size_t i = 0; i < count; ++i) {
        if (kept[i])
          report.Findings.push_back(std::move(made[i]));
        else
          ++report.Baselined;
      }
    }
  }
  ws.DiactivateLinkTo(&S.Options());
  report.Files = allFiles.size();
  report.Failed = failed;
  report.Sort();
  QVCliRefuseOutputOverInputs(S, inputs);

  if (testing) return testFixtures(S, report, allFiles, base);

  // Errors reach standard error whatever --quiet says: one line each.
  for (const auto& e : report.Errors)
    S.Console.error(e.File.empty() ? "morvane-cli check: " + e.Message
                                   : QVCliRecordLine(e.File, e.Line, e.Col, "error", e.Message));
  std::string text;
  if (format == "csv")
    text = QVFormatCheckCsv(report, S.Args.has("--bom"), S.Args.Jobs);
  else if (format == "json")
    text = QVFormatCheckJson(report);
  else if (format == "sarif")
    text = QVFormatCheckSarif(report, QVVerInfo::ProductVersionInfo(), QVVerInfo::ProductUrl(),
                              S.Args.Jobs);
  else
    text = QVFormatCheckText(report);
  QVCliWriteOutput(S, text);

  size_t failing = 0;
  for (const auto& f : report.Findings)
    if (!f.Suppressed && severityRank(report.Rules[f.Rule].Severity) >= severityRank(failOn))
      ++failing;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.1f", seconds);
  const size_t suppressed = report.Findings.size() - report.Reported();
  S.Console.error(
      std::to_string(report.Files) + " files, " +
      std::to_string(report.Files - std::min(report.Files, report.Failed)) + " compiled (" +
      std::to_string(reused) + " reused), " + std::to_string(report.Failed) + " failed, " +
      std::to_string(report.Reported()) + " findings" +
      (suppressed ? " (" + std::to_string(suppressed) + " suppressed)" : "") +
      (report.Baselined ? " (" + std::to_string(report.Baselined) + " in the baseline)" : "") +
      " in " + secs + " s");
  if (!report.Errors.empty()) return kQVExitErrors;
  if (failing && !S.Args.has("--no-fail-on-findings")) return kQVExitFindings;
  return kQVExitOk;
}
