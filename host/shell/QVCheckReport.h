// The report of a check: rules applied to files, their findings and the errors of the run, and
// its writers (text like a compiler, csv, json, SARIF 2.1.0). Paths in a report are as the caller
// made them (relative, with '/'), and nothing in a report depends on the machine or the time, so
// two clones of one repository give byte-identical reports.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QVRules.h"

struct TQVFinding {
  size_t Rule = 0;  ///< index into the report's rules
  std::string File;
  int32_t Line = 0;
  std::string Message;
  std::string LineText;  ///< the source line of the hit, trimmed, UTF-8 (what a baseline matches)
  std::vector<std::string> Row;  ///< the hit's values, under the rule's columns
  std::vector<std::string> Columns;
  bool Suppressed = false;  ///< a morvane:ignore comment names the rule
};

struct TQVCheckError {
  std::string File;  ///< empty when the error is not of a file
  int32_t Line = 0;
  int32_t Col = 0;
  std::string Rule;  ///< the rule's id when the error is a rule's
  std::string Message;
};

struct TQVCheckReport {
  std::vector<TQVRule> Rules;
  std::vector<TQVFinding> Findings;  ///< sorted by file, line, rule id
  std::vector<TQVCheckError> Errors;
  size_t Files = 0;   ///< files the rules ran over
  size_t Failed = 0;  ///< files that could not be compiled
  size_t Baselined = 0;
  size_t SuppressedElsewhere = 0;  ///< suppressed findings not in Findings (read from json)

  /// Sorts the findings (file, line, rule id, message) and the errors.
  void Sort();
  size_t Reported() const;  ///< findings not suppressed
};

/// "path:line: severity: message [rule]" for every finding not suppressed, by file.
std::string QVFormatCheckText(const TQVCheckReport& Report);
/// File, Line, Severity, Rule, Message: one record per finding not suppressed.
std::string QVFormatCheckCsv(const TQVCheckReport& Report, bool Bom, unsigned Jobs = 0);
/// {"results": [...], "errors": [...], "summary": {...}}.
std::string QVFormatCheckJson(const TQVCheckReport& Report);
/// A SARIF 2.1.0 log of one run: the rules as tool.driver.rules, the findings as results
/// (suppressed ones with an inSource suppression), the errors as the notifications of the
/// invocation. Locations are relative to the base id "SRCROOT". The results are written on Jobs
/// threads (0: all cores).
std::string QVFormatCheckSarif(const TQVCheckReport& Report, const std::string& ToolVersion,
                               const std::string& InformationUri, unsigned Jobs = 0);

/// Whether a "morvane:ignore ID" comment on Line (the hit's) or Above names RuleId.
bool QVIsSuppressed(std::string_view Line, std::string_view Above, const std::string& RuleId);

/// The keys (rule, uri, line text) of the results of a SARIF log this program wrote; raises
/// EQVError (Setup) "FILE: reason" for a file that is not such a log.
std::set<std::string> QVReadBaseline(std::string_view Sarif, const std::string& FileName);
/// The key of Finding that QVReadBaseline answers for its result.
std::string QVBaselineKey(const TQVCheckReport& Report, const TQVFinding& Finding);

/// A report read back from the json or SARIF log this program wrote, for joining the reports of
/// shards: Kind is "json" or "sarif". A json report gives the rules only by their ids and
/// severities, a SARIF log no file counts; each kind is written again only as itself.
struct TQVCheckLog {
  std::string Kind;
  TQVCheckReport Report;
  std::string ToolVersion;     ///< SARIF: the driver's version
  std::string InformationUri;  ///< SARIF: the driver's informationUri
};
/// Raises EQVError (Setup) "FILE: not a json or SARIF report of morvane-cli check (...)." for
/// other text.
TQVCheckLog QVReadCheckLog(std::string_view Text, const std::string& FileName);
/// Adds the report of another shard of the same check to Into (sorted again): findings and
/// errors joined, an error both have said once, counts added. Raises EQVError (Setup) "FILE:
/// ..." when Shard is of another kind or, for SARIF, of other rules or another tool version.
void QVMergeCheckLog(TQVCheckLog& Into, TQVCheckLog&& Shard, const std::string& FileName);

/// Path relative to Base, with '/'; an absolute path with '/' when it is not below Base.
std::string QVRelativePath(const std::string& Path, const std::string& Base);
/// A relative path as a URI reference: bytes other than unreserved ones and '/' percent-encoded.
std::string QVPathToUri(const std::string& Path);
/// The path of a URI reference QVPathToUri wrote (percent-escapes decoded).
std::string QVUriToPath(std::string_view Uri);
