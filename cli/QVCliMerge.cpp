// morvane-cli merge REPORT... [--output FILE]
#include "QVCheckReport.h"
#include "QVCliCommands.h"
#include "QVCliSession.h"
#include "QVErrors.h"
#include "QVHits.h"
#include "QVUtility.h"

namespace {

std::string readReport(const std::string& Report) {
  try {
    return QVReadWholeFile(Report);
  } catch (const std::exception& e) {
    throw EQVError(TQVErrorKind::Setup, std::string(e.what()));
  }
}

/// Whether Text is a json array (a query's report) rather than an object (a check's).
bool isArray(const std::string& Text) {
  const size_t at = Text.find_first_not_of(" \t\r\n");
  return at != std::string::npos && Text[at] == '[';
}

}  // namespace

int QVCliCmdMerge(TQVCliSession& S) {
  QVCliRefuseOutputOverInputs(S, S.Args.Positional);
  const std::vector<std::string>& reports = S.Args.Positional;
  const std::string first = readReport(reports.front());
  if (!isArray(first)) {
    // The reports of a check's shards: the findings and errors of one run, sorted as one run
    // sorts them, written by the same writer.
    TQVCheckLog log = QVReadCheckLog(first, reports.front());
    for (size_t i = 1; i < reports.size(); ++i)
      QVMergeCheckLog(log, QVReadCheckLog(readReport(reports[i]), reports[i]), reports[i]);
    QVCliWriteOutput(S, log.Kind == "sarif" ? QVFormatCheckSarif(log.Report, log.ToolVersion,
                                                                 log.InformationUri, S.Args.Jobs)
                                            : QVFormatCheckJson(log.Report));
    return S.ExitStatus();
  }
  // The shards' rows in shard order are the rows of one run, whose files the shards split into
  // consecutive parts.
  TQVHitTable table;
  for (const auto& report : reports) {
    const std::string text = report == reports.front() ? first : readReport(report);
    try {
      QVAppendHits(table, QVReadHitsJson(text));
    } catch (const std::exception& e) {
      throw EQVError(TQVErrorKind::Setup, report + ": " + e.what());
    }
  }
  QVCliWriteOutput(S, QVFormatHitsJson(table, S.Args.Jobs));
  return S.ExitStatus();
}
