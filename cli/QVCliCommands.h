// The commands of morvane-cli and the exit-status policy: 0 no errors, 1 the run logged errors,
// 2 bad usage or setup (one line on standard error).
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

enum TQVCliExit : int { kQVExitOk = 0, kQVExitErrors = 1, kQVExitSetup = 2 };

/// Bad setup: unknown package or query, unreadable workspace or options. Exit status 2.
class EQVSetup : public std::runtime_error {
 public:
  explicit EQVSetup(const std::string& Message) : std::runtime_error(Message) {}
};

/// Runs one command line (argv without the program name); writes hits and listings to Out and
/// everything else to Err. Answers the exit status.
int QVCliExecute(const std::vector<std::string>& Argv, std::FILE* Out, std::FILE* Err);
