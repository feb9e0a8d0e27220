// morvane-cli merge REPORT.json... [--output FILE]
#include "QVCliCommands.h"
#include "QVCliSession.h"
#include "QVErrors.h"
#include "QVHits.h"
#include "QVUtility.h"

int QVCliCmdMerge(TQVCliSession& S) {
  QVCliRefuseOutputOverInputs(S, S.Args.Positional);
  // The shards' rows in shard order are the rows of one run, whose files the shards split into
  // consecutive parts.
  TQVHitTable table;
  for (const auto& report : S.Args.Positional) {
    std::string text;
    try {
      text = QVReadWholeFile(report);
    } catch (const std::exception& e) {
      throw EQVError(TQVErrorKind::Setup, std::string(e.what()));
    }
    try {
      QVAppendHits(table, QVReadHitsJson(text));
    } catch (const std::exception& e) {
      throw EQVError(TQVErrorKind::Setup, report + ": " + e.what());
    }
  }
  QVCliWriteOutput(S, QVFormatHitsJson(table));
  return S.ExitStatus();
}
