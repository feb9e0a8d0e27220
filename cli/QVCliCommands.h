// The commands of morvane-cli and the exit-status policy: 0 no errors, 1 the run logged errors,
// 2 bad usage or setup (one line on standard error). One handler per command, each in its own
// file; the command table (QVCliArgs.cpp) names them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum TQVCliExit : int { kQVExitOk = 0, kQVExitErrors = 1, kQVExitSetup = 2, kQVExitFindings = 4 };

struct TQVCliSession;

int QVCliCmdTree(TQVCliSession& S);
int QVCliCmdQuery(TQVCliSession& S);
int QVCliCmdCheck(TQVCliSession& S);
int QVCliCmdMerge(TQVCliSession& S);
int QVCliCmdRun(TQVCliSession& S);
int QVCliCmdInit(TQVCliSession& S);
int QVCliCmdSchema(TQVCliSession& S);
int QVCliCmdPackages(TQVCliSession& S);
int QVCliCmdQueries(TQVCliSession& S);
int QVCliCmdSetup(TQVCliSession& S);

/// Runs one command line (argv without the program name); writes hits and listings to Out and
/// everything else to Err. Answers the exit status.
int QVCliExecute(const std::vector<std::string>& Argv, std::FILE* Out, std::FILE* Err);
