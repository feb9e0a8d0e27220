/*
 * Orders the findings and errors of a check, writes them as text, CSV, JSON or SARIF, and reads
 * the last two back so that shards can be merged and old findings recognised. A finding names its
 * rule by its index in Rules, so an index has to be translated whenever a finding moves to another
 * report. The readers mirror the writers: physical() pairs with readLocation(), and QVBaselineKey
 * with QVReadBaseline, so a change to one side needs the same change on the other. Suppressed
 * findings stay out of text, CSV and JSON but are kept, marked, in SARIF.
 */
#include "QVCheckReport.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "QVErrors.h"
#include "QVHits.h"
#include "QVWideString.h"
#include "QVWorkerPool.h"

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

const char* kBase = "SRCROOT";

// Text taken from source files may not be valid UTF-8, and the json library's dump throws on such
// strings, so they pass through here first.
std::string u8(std::string_view S) { return QVValidUtf8(S); }

// F.Rule must be a valid index into R.Rules; it is not checked. The reference lives as long as the
// rule list is unchanged.
const std::string& ruleId(const TQVCheckReport& R, const TQVFinding& F) {
  return R.Rules[F.Rule].Id;
}

}  // namespace

void TQVCheckReport::Sort() {
  // By file, line, rule id and message, in their order among equals. The files and the rules'
  // ids are ranked first, so that most comparisons are of numbers; then the findings are moved
  // once, into their places.
  std::unordered_map<std::string_view, uint32_t> fileRank;
  // The keys are views into the findings' own File strings, so fileRank and files may be used only
  // until the findings are moved below.
  for (const auto& f : Findings) fileRank.emplace(f.File, 0);
  std::vector<std::string_view> files;
  files.reserve(fileRank.size());
  for (const auto& [name, rank] : fileRank) files.push_back(name);
  std::sort(files.begin(), files.end());
  // The rank is the place in sorted order: for b.c and a.c, a.c gets 0 and b.c gets 1.
  for (uint32_t i = 0; i < files.size(); ++i) fileRank[files[i]] = i;
  std::vector<size_t> byId(Rules.size());
  std::iota(byId.begin(), byId.end(), size_t{0});
  std::sort(byId.begin(), byId.end(),
            [this](size_t A, size_t B) { return Rules[A].Id < Rules[B].Id; });
  std::vector<uint32_t> ruleRank(Rules.size());
  // Rules with the same id share the rank of the first of them, so that the message decides
  // between their findings. Sorted ids A, A, B get ranks 0, 0, 2; the gap does no harm, as ranks
  // are only compared.
  for (size_t k = 0; k < byId.size(); ++k)
    ruleRank[byId[k]] = k > 0 && Rules[byId[k]].Id == Rules[byId[k - 1]].Id
                            ? ruleRank[byId[k - 1]]
                            : static_cast<uint32_t>(k);
  struct TKey {
    uint32_t File;
    int32_t Line;
    uint32_t Rule;
    size_t Index;
  };
  std::vector<TKey> keys;
  keys.reserve(Findings.size());
  for (size_t i = 0; i < Findings.size(); ++i)
    keys.push_back({fileRank[Findings[i].File], Findings[i].Line, ruleRank[Findings[i].Rule], i});
  // The comparison reads messages through Index, so Findings must stay untouched until the sort is
  // done.
  std::stable_sort(keys.begin(), keys.end(), [this](const TKey& a, const TKey& b) {
    if (a.File != b.File) return a.File < b.File;
    if (a.Line != b.Line) return a.Line < b.Line;
    if (a.Rule != b.Rule) return a.Rule < b.Rule;
    return Findings[a.Index].Message < Findings[b.Index].Message;
  });
  std::vector<TQVFinding> sorted;
  sorted.reserve(Findings.size());
  for (const TKey& k : keys) sorted.push_back(std::move(Findings[k.Index]));
  Findings = std::move(sorted);
  // Errors are few enough to be compared by their full text. Those without a file come first, as
  // an empty string sorts before any other.
  std::stable_sort(Errors.begin(), Errors.end(),
                   [](const TQVCheckError& a, const TQVCheckError& b) {
                     return std::tie(a.File, a.Line, a.Col, a.Rule, a.Message) <
                            std::tie(b.File, b.Line, b.Col, b.Rule, b.Message);
                   });
}

size_t TQVCheckReport::Reported() const {
  return static_cast<size_t>(std::count_if(Findings.begin(), Findings.end(),
                                           [](const TQVFinding& f) { return !f.Suppressed; }));
}

std::string QVFormatCheckText(const TQVCheckReport& Report) {
  std::string out;
  for (const auto& f : Report.Findings) {
    if (f.Suppressed) continue;
    const TQVRule& r = Report.Rules[f.Rule];
    // A line reads like a compiler's message, for example "a.c:12: warning: Text [R1]".
    out += u8(f.File) + ":" + std::to_string(f.Line) + ": " + r.Severity + ": " + u8(f.Message) +
           " [" + u8(r.Id) + "]\n";
  }
  return out;
}

std::string QVFormatCheckCsv(const TQVCheckReport& Report, bool Bom, unsigned Jobs) {
  TQVHitTable t;
  t.Columns = {"File", "Line", "Severity", "Rule", "Message"};
  // The indexes of the shown findings are gathered first, so that each row has a fixed place
  // before the threads start.
  std::vector<size_t> shown;
  for (size_t i = 0; i < Report.Findings.size(); ++i)
    if (!Report.Findings[i].Suppressed) shown.push_back(i);
  t.Rows.resize(shown.size());
  // Each range fills its own elements of Rows, which already has its full size, so no lock is
  // needed and the order does not depend on Jobs.
  QVParallelFor(shown.size(), Jobs, [&](size_t Begin, size_t End) {
    for (size_t k = Begin; k < End; ++k) {
      const TQVFinding& f = Report.Findings[shown[k]];
      t.Rows[k] = {f.File, std::to_string(f.Line), Report.Rules[f.Rule].Severity, ruleId(Report, f),
                   f.Message};
    }
  });
  return QVFormatHitsCsv(t, Bom, Jobs);
}

std::string QVFormatCheckJson(const TQVCheckReport& Report) {
  json results = json::array();
  for (const auto& f : Report.Findings) {
    if (f.Suppressed) continue;
    json columns = json::object();
    // Stops at the shorter of the two lists. When a column name occurs twice, the later value
    // replaces the earlier one.
    for (size_t i = 0; i < f.Columns.size() && i < f.Row.size(); ++i)
      columns[u8(f.Columns[i])] = u8(f.Row[i]);
    json o = json::object();
    o["file"] = u8(f.File);
    o["line"] = f.Line;
    o["severity"] = Report.Rules[f.Rule].Severity;
    o["rule"] = u8(ruleId(Report, f));
    o["message"] = u8(f.Message);
    o["columns"] = std::move(columns);
    results.push_back(std::move(o));
  }
  json errors = json::array();
  for (const auto& e : Report.Errors) {
    json o;
    // Empty or zero members are left out; readJsonReport puts the same defaults back.
    if (!e.File.empty()) o["file"] = u8(e.File);
    if (e.Line > 0) o["line"] = e.Line;
    if (!e.Rule.empty()) o["rule"] = u8(e.Rule);
    o["message"] = u8(e.Message);
    errors.push_back(std::move(o));
  }
  json doc;
  doc["results"] = std::move(results);
  doc["errors"] = std::move(errors);
  // The suppressed count joins findings held here with those known only as a number: 10 findings
  // of which 7 are reported, and 2 elsewhere, give 10 - 7 + 2 = 5.
  doc["summary"] = {
      {"files", Report.Files},
      {"failed", Report.Failed},
      {"findings", Report.Reported()},
      {"suppressed", Report.Findings.size() - Report.Reported() + Report.SuppressedElsewhere},
      {"baselined", Report.Baselined},
      {"errors", Report.Errors.size()}};
  return doc.dump(2) + "\n";
}

// Works on bytes, so a UTF-8 character outside ASCII becomes several escapes, while a slash stays
// as a separator. A space (0x20) becomes %20.
std::string QVPathToUri(const std::string& Path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative char would index outside the hex digits after the
  // shift.
  for (unsigned char c : Path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Undoes QVPathToUri. A percent sign without two hex digits after it, as in "%zz" or a final "%4",
// is kept as it is instead of failing.
std::string QVUriToPath(std::string_view Uri) {
  const auto hexValue = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < Uri.size(); ++i) {
    if (Uri[i] == '%' && i + 2 < Uri.size() && hexValue(Uri[i + 1]) >= 0 &&
        hexValue(Uri[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(Uri[i + 1]) * 16 + hexValue(Uri[i + 2]));
      // Skips the two digits; the loop's own step then passes the last of them.
      i += 2;
    } else {
      out += Uri[i];
    }
  }
  return out;
}

namespace {

json physical(const std::string& File, int32_t Line, const std::string* Snippet) {
  json loc;
  // An absolute path (a file outside the base folder) is a file: URI of its own.
  if (!File.empty() && File[0] == '/') {
    loc["artifactLocation"] = {{"uri", "file://" + QVPathToUri(File)}};
  } else {
    loc["artifactLocation"] = {{"uri", QVPathToUri(File)}, {"uriBaseId", kBase}};
  }
  if (Line > 0) {
    json region = {{"startLine", Line}};
    if (Snippet) region["snippet"] = {{"text", u8(*Snippet)}};
    loc["region"] = std::move(region);
  }
  return loc;
}

// The severity is used as the SARIF level unchanged, so a rule's severity has to be a word that
// SARIF knows as a level, such as error, warning or note.
std::string sarifLevel(const std::string& Severity) { return Severity; }

/// The result of a finding as the log's dump writes it within "results" (each line 8 spaces in).
std::string sarifResult(const TQVCheckReport& Report, const TQVFinding& F) {
  const TQVRule& r = Report.Rules[F.Rule];
  // Built member by member and moved: a json built from braces copies what it is given.
  json o = json::object();
  o["ruleId"] = u8(r.Id);
  // The index is right for the log because QVFormatCheckSarif writes the rules in the order of
  // Report.Rules; readSarifLog checks that index and id agree.
  o["ruleIndex"] = F.Rule;
  o["level"] = sarifLevel(r.Severity);
  o["message"] = {{"text", u8(F.Message)}};
  json location = json::object();
  location["physicalLocation"] = physical(F.File, F.Line, &F.LineText);
  json locations = json::array();
  locations.push_back(std::move(location));
  o["locations"] = std::move(locations);
  // readSarifLog looks only at whether this member is present, so it must not be written for a
  // reported finding.
  if (F.Suppressed) o["suppressions"] = json::array({{{"kind", "inSource"}}});
  const std::string dump = o.dump(2);
  std::string out = "        ";
  out.reserve(dump.size() + dump.size() / 8);
  // JSON escapes line breaks inside strings, so each raw one here comes from the layout, and
  // indenting after it cannot alter a text.
  for (char c : dump) {
    out += c;
    if (c == '\n') out += "        ";
  }
  return out;
}

}  // namespace

std::string QVFormatCheckSarif(const TQVCheckReport& Report, const std::string& ToolVersion,
                               const std::string& InformationUri, unsigned Jobs) {
  json rules = json::array();
  for (const auto& r : Report.Rules) {
    json o = {{"id", u8(r.Id)}, {"name", u8(r.Name)}};
    o["shortDescription"] = {{"text", u8(r.Name)}};
    if (!r.Description.empty()) o["fullDescription"] = {{"text", u8(r.Description)}};
    o["defaultConfiguration"] = {{"level", sarifLevel(r.Severity)}};
    rules.push_back(std::move(o));
  }
  // The results, the bulk of a large log, are written on Jobs threads, each as the whole log's
  // dump would write it at its depth (8 spaces in), and put in place of the empty array.
  std::vector<std::string> results(Report.Findings.size());
  // Each thread writes only its own elements of results, and the report is only read, so the
  // outcome is the same for any number of Jobs.
  QVParallelFor(Report.Findings.size(), Jobs, [&](size_t Begin, size_t End) {
    for (size_t i = Begin; i < End; ++i) results[i] = sarifResult(Report, Report.Findings[i]);
  });
  json notes = json::array();
  for (const auto& e : Report.Errors) {
    json n = {{"level", "error"}, {"message", {{"text", u8(e.Message)}}}};
    if (!e.File.empty())
      n["locations"] = json::array({{{"physicalLocation", physical(e.File, e.Line, nullptr)}}});
    if (!e.Rule.empty()) {
      // An error whose rule is not in the report's list gets no associatedRule.
      for (size_t i = 0; i < Report.Rules.size(); ++i)
        if (Report.Rules[i].Id == e.Rule) n["associatedRule"] = {{"id", u8(e.Rule)}, {"index", i}};
    }
    notes.push_back(std::move(n));
  }
  json driver = {{"name", "morvane-cli"}, {"version", ToolVersion}};
  if (!InformationUri.empty()) driver["informationUri"] = InformationUri;
  driver["rules"] = std::move(rules);
  json run;
  run["tool"] = json::object();
  run["tool"]["driver"] = std::move(driver);
  run["invocations"] = json::array(
      {{{"executionSuccessful", Report.Errors.empty()}, {"toolExecutionNotifications", notes}}});
  run["columnKind"] = "utf16CodeUnits";
  // Must stay the last member added to the run: ordered_json keeps the order of insertion, and the
  // search for the empty array below relies on its place and depth. Without findings it stays in
  // the log as it is.
  run["results"] = json::array();
  json doc;
  doc["$schema"] = "https://json.schemastore.org/sarif-2.1.0.json";
  doc["version"] = "2.1.0";
  doc["runs"] = json::array();
  doc["runs"].push_back(std::move(run));
  std::string text = doc.dump(2);
  if (!results.empty()) {
    // The run's last member, at its depth: no string of the log holds a raw line break.
    const std::string empty = "\n      \"results\": []";
    const size_t at = text.rfind(empty);
    if (at == std::string::npos) throw std::logic_error("SARIF results not in their place");
    // Two bytes per result cover the comma and line break between them, and the 16 cover the
    // breaks and indent around the list.
    size_t size = text.size() + 16;
    for (const auto& r : results) size += r.size() + 2;
    std::string out;
    out.reserve(size);
    // Copies up to and including the opening bracket; the closing one is written again after the
    // results, on a line of its own.
    out.append(text, 0, at + empty.size() - 1);
    out += '\n';
    for (size_t i = 0; i < results.size(); ++i) {
      if (i > 0) out += ",\n";
      out += results[i];
    }
    out += "\n      ]";
    out.append(text, at + empty.size(), std::string::npos);
    text = std::move(out);
  }
  return text + "\n";
}

// A finding is suppressed by a tag on its own line or on the line above. Ids are compared whole,
// so R1 does not match R12, and a tag without ids suppresses nothing. After the tag, " R1, R2 }"
// yields R1 and R2 and ends at the brace.
bool QVIsSuppressed(std::string_view Line, std::string_view Above, const std::string& RuleId) {
  static const std::string_view kTag = "morvane:ignore";
  for (std::string_view text : {Line, Above}) {
    for (size_t at = text.find(kTag); at != std::string_view::npos;
         at = text.find(kTag, at + kTag.size())) {
      // The ids after the tag, separated by spaces or commas, up to the comment's end.
      size_t i = at + kTag.size();
      while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != ',' &&
               text[j] != '}' && text[j] != '*' && text[j] != '\r' && text[j] != '\n')
          ++j;
        // No id begins here: the text is over, or a brace, star or line break closes the comment.
        if (j == i) break;
        if (text.substr(i, j - i) == RuleId) return true;
        i = j;
      }
    }
  }
  return false;
}

// The line number is left out on purpose of the key's use: a finding keeps its key when lines are
// added above it, as long as rule, file and line text stay the same.
std::string QVBaselineKey(const TQVCheckReport& Report, const TQVFinding& Finding) {
  return u8(ruleId(Report, Finding)) + '\n' + QVPathToUri(Finding.File) + '\n' +
         u8(Finding.LineText);
}

// Results with the same rule, file and line text fall together into one key, and suppressed
// results give keys too. A run without results adds none.
std::set<std::string> QVReadBaseline(std::string_view Sarif, const std::string& FileName) {
  std::set<std::string> keys;
  try {
    json doc = json::parse(Sarif.begin(), Sarif.end());
    for (const auto& run : doc.at("runs"))
      for (const auto& r : run.value("results", json::array())) {
        const auto& loc = r.at("locations").at(0).at("physicalLocation");
        std::string uri = loc.at("artifactLocation").at("uri").get<std::string>();
        const std::string prefix = "file://";
        // Only the scheme is removed; the escapes stay, since QVBaselineKey holds the path in its
        // escaped form as well. Both sides then have /usr/a%20b.h for the same file.
        if (uri.rfind(prefix, 0) == 0) uri = uri.substr(prefix.size());
        std::string text;
        if (auto region = loc.find("region"); region != loc.end())
          if (auto s = region->find("snippet"); s != region->end()) text = s->value("text", "");
        keys.insert(r.at("ruleId").get<std::string>() + '\n' + uri + '\n' + text);
      }
  } catch (const std::exception& e) {
    throw EQVError(TQVErrorKind::Setup,
                   FileName + ": not a SARIF log of morvane-cli check (" + e.what() + ").");
  }
  return keys;
}

// Works on the names alone, so the file need not exist and symbolic links are not followed. With
// base /w, /w/src/a.c gives src/a.c, while /x/b.h would give ../x/b.h and is returned as an
// absolute path, which physical() then writes as a file: URI.
std::string QVRelativePath(const std::string& Path, const std::string& Base) {
  std::error_code ec;
  const fs::path abs = fs::absolute(Path, ec).lexically_normal();
  const fs::path base = fs::absolute(Base, ec).lexically_normal();
  fs::path rel = abs.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return abs.generic_string();
  return rel.generic_string();
}

namespace {

/// The file and line of a SARIF physical location as physical() wrote them.
void readLocation(const json& Location, std::string& File, int32_t& Line) {
  const auto& loc = Location.at("physicalLocation");
  std::string uri = loc.at("artifactLocation").at("uri").get<std::string>();
  const std::string prefix = "file://";
  File = uri.rfind(prefix, 0) == 0 ? QVUriToPath(uri.substr(prefix.size())) : QVUriToPath(uri);
  Line = 0;
  if (auto region = loc.find("region"); region != loc.end()) Line = region->value("startLine", 0);
}

// Finds the first rule with this id or adds one that has the id as its name too. The severity
// counts only when the rule is added, so the first finding of a rule decides it.
size_t ruleIndexOf(TQVCheckReport& Report, const std::string& Id, const std::string& Severity) {
  for (size_t i = 0; i < Report.Rules.size(); ++i)
    if (Report.Rules[i].Id == Id) return i;
  TQVRule r;
  r.Id = r.Name = Id;
  r.Severity = Severity;
  Report.Rules.push_back(r);
  return Report.Rules.size() - 1;
}

// A JSON report has no list of rules, so they are rebuilt from the results, and a rule without
// findings stays unknown. Members read with at() are required and throw when missing.
void readJsonReport(const json& Doc, TQVCheckReport& R) {
  for (const auto& res : Doc.at("results")) {
    TQVFinding f;
    f.Rule =
        ruleIndexOf(R, res.at("rule").get<std::string>(), res.at("severity").get<std::string>());
    f.File = res.at("file").get<std::string>();
    f.Line = res.at("line").get<int32_t>();
    f.Message = res.at("message").get<std::string>();
    for (const auto& [name, value] : res.at("columns").items()) {
      f.Columns.push_back(name);
      f.Row.push_back(value.get<std::string>());
    }
    R.Findings.push_back(std::move(f));
  }
  for (const auto& e : Doc.at("errors"))
    R.Errors.push_back({e.value("file", ""), e.value("line", 0), 0, e.value("rule", ""),
                        e.at("message").get<std::string>()});
  const auto& summary = Doc.at("summary");
  R.Files = summary.at("files").get<size_t>();
  R.Failed = summary.at("failed").get<size_t>();
  R.Baselined = summary.at("baselined").get<size_t>();
  // Suppressed findings are not among the results, so their whole number goes here. Written again,
  // 7 findings all reported and 5 from here give 7 - 7 + 5 = 5, the same count as before.
  R.SuppressedElsewhere = summary.at("suppressed").get<size_t>();
}

// Reads the first run of the log. The log does not carry the numbers of files, failed files and
// baselined findings, so those are left as they are in the report.
void readSarifLog(const json& Doc, TQVCheckLog& Log) {
  TQVCheckReport& R = Log.Report;
  const auto& run = Doc.at("runs").at(0);
  const auto& driver = run.at("tool").at("driver");
  Log.ToolVersion = driver.value("version", "");
  Log.InformationUri = driver.value("informationUri", "");
  for (const auto& r : driver.at("rules")) {
    TQVRule rule;
    rule.Id = r.at("id").get<std::string>();
    rule.Name = r.value("name", rule.Id);
    if (auto d = r.find("fullDescription"); d != r.end()) rule.Description = d->value("text", "");
    rule.Severity = r.at("defaultConfiguration").at("level").get<std::string>();
    R.Rules.push_back(rule);
  }
  for (const auto& res : run.at("results")) {
    TQVFinding f;
    f.Rule = res.at("ruleIndex").get<size_t>();
    // The range is checked before the index is used. A wrong index would silently give the finding
    // another rule's severity and name.
    if (f.Rule >= R.Rules.size() || R.Rules[f.Rule].Id != res.at("ruleId").get<std::string>())
      throw std::runtime_error("a result's ruleIndex does not name its rule");
    f.Message = res.at("message").at("text").get<std::string>();
    const auto& loc = res.at("locations").at(0);
    readLocation(loc, f.File, f.Line);
    if (auto region = loc.at("physicalLocation").find("region");
        region != loc.at("physicalLocation").end())
      if (auto s = region->find("snippet"); s != region->end()) f.LineText = s->value("text", "");
    f.Suppressed = res.contains("suppressions");
    R.Findings.push_back(std::move(f));
  }
  for (const auto& n : run.at("invocations").at(0).at("toolExecutionNotifications")) {
    TQVCheckError e;
    e.Message = n.at("message").at("text").get<std::string>();
    if (auto l = n.find("locations"); l != n.end()) readLocation(l->at(0), e.File, e.Line);
    if (auto a = n.find("associatedRule"); a != n.end()) e.Rule = a->at("id").get<std::string>();
    R.Errors.push_back(std::move(e));
  }
}

// The order counts as well, not just the set of rules.
bool sameRules(const std::vector<TQVRule>& A, const std::vector<TQVRule>& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (A[i].Id != B[i].Id || A[i].Name != B[i].Name || A[i].Description != B[i].Description ||
        A[i].Severity != B[i].Severity)
      return false;
  return true;
}

}  // namespace

TQVCheckLog QVReadCheckLog(std::string_view Text, const std::string& FileName) {
  TQVCheckLog log;
  try {
    const json doc = json::parse(Text.begin(), Text.end());
    if (doc.is_object() && doc.contains("runs")) {
      log.Kind = "sarif";
      readSarifLog(doc, log);
    } else if (doc.is_object() && doc.contains("results") && doc.contains("summary")) {
      log.Kind = "json";
      readJsonReport(doc, log.Report);
    } else {
      // Thrown inside the try block, so it reaches the caller as a Setup error that names the
      // file, like a parse error does.
      throw std::runtime_error("neither a SARIF log nor an object of results and summary");
    }
  } catch (const std::exception& e) {
    throw EQVError(TQVErrorKind::Setup, FileName +
                                            ": not a json or SARIF report of morvane-cli "
                                            "check (" +
                                            e.what() + ").");
  }
  return log;
}

// Both refusals come before the first change, so a rejected shard leaves Into as it was. Into and
// Shard must be different objects, as one grows while the other is walked through.
void QVMergeCheckLog(TQVCheckLog& Into, TQVCheckLog&& Shard, const std::string& FileName) {
  if (Shard.Kind != Into.Kind)
    throw EQVError(TQVErrorKind::Setup, FileName + ": a " + Shard.Kind + " report among " +
                                            Into.Kind + " reports; merge joins one kind.");
  TQVCheckReport& into = Into.Report;
  TQVCheckReport& shard = Shard.Report;
  // Checked for SARIF alone, because a JSON report carries neither the full rules nor the tool's
  // version.
  if (Into.Kind == "sarif" &&
      (!sameRules(into.Rules, shard.Rules) || Into.ToolVersion != Shard.ToolVersion))
    throw EQVError(TQVErrorKind::Setup,
                   FileName + ": not a shard of the same check (its rules or its tool differ).");
  for (auto& f : shard.Findings) {
    const TQVRule& rule = shard.Rules[f.Rule];
    // The shard's index means nothing in the joined report: a rule at 0 in the shard may be at 1
    // here, or may have to be added.
    f.Rule = ruleIndexOf(into, rule.Id, rule.Severity);
    into.Findings.push_back(std::move(f));
  }
  // What is not of one file (a rule's error) or of a file every shard reads (an include
  // file) each shard says; one run says it once.
  std::set<std::tuple<std::string, int32_t, int32_t, std::string, std::string>> known;
  for (const auto& e : into.Errors) known.insert({e.File, e.Line, e.Col, e.Rule, e.Message});
  // The insertion copies the strings, so the error can still be moved afterwards. A repeat within
  // the shard itself is dropped too.
  for (auto& e : shard.Errors)
    if (known.insert({e.File, e.Line, e.Col, e.Rule, e.Message}).second)
      into.Errors.push_back(std::move(e));
  // Plain sums, and findings are not compared with each other, so a file checked in two shards
  // would count twice.
  into.Files += shard.Files;
  into.Failed += shard.Failed;
  into.Baselined += shard.Baselined;
  into.SuppressedElsewhere += shard.SuppressedElsewhere;
  // Puts the findings of all shards into one order by file and line, instead of one shard after
  // another.
  into.Sort();
}
