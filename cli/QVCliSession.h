// What every command of morvane-cli works with: the parsed command line, the console, the
// options, and the console side of a run (records as lines, hits to standard output or --output).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QVCliArgs.h"
#include "QVCliConsole.h"
#include "QVInterfacePtr.h"
#include "QVOptionsFile.h"
#include "QVProcessingOptions.h"
#include "QVProjectRun.h"

struct TQVCliSession {
  TQVCliSession(const TQVCliArgs& A, std::FILE* O, TQVCliConsole& C)
      : Args(A), Out(O), Console(C), Progress(new TQVCliProgress(C)) {}
  TQVCliSession(const TQVCliSession&) = delete;
  TQVCliSession& operator=(const TQVCliSession&) = delete;

  const TQVCliArgs& Args;
  std::FILE* Out;
  TQVCliConsole& Console;
  TQVIntf<TQVCliProgress> Progress;
  std::unique_ptr<TQVOptionsSession> OptionsSession;
  int ErrorsLogged = 0;

  TAOptions& Options() const { return OptionsSession->Options(); }
  /// 1 when the command logged errors, else 0.
  int ExitStatus() const;
};

/// Loads the options of --options (default: "morvane.bin" beside the program), or starts empty
/// ones when allowed and the file does not exist, and applies --temp when ApplyTemp is true.
void QVCliLoadOptions(TQVCliSession& S, bool CreateIfMissing, bool ApplyTemp = true);

/// The processing options that --define, --search-path and the --ignore switches give. Search
/// folders become absolute; one that does not exist is said as a warning (an include may still
/// be found in the others).
TQVProcessingOptions QVCliProcessingOptions(TQVCliSession& S);
/// The --encoding of the command (empty when none was given); raises a usage error for a name
/// iconv does not know.
std::string QVCliEncoding(TQVCliSession& S);

/// Writes Text to Out; a failed write (a full disk, a closed pipe) is an error of the command,
/// never a silent success.
void QVCliWriteStdout(std::FILE* Out, const std::string& Text);
/// Refuses (bad usage) an --output that is one of Inputs or the options file: the hits would
/// replace the file they come from. Files are the same when they are one file on the disk
/// (hard links and symbolic links included) or, when one does not exist yet, one path.
void QVCliRefuseOutputOverInputs(TQVCliSession& S, const std::vector<std::string>& Inputs);
/// The files of Project, by their qualified names.
std::vector<std::string> QVCliProjectFiles(TAWorkspace_AProjects_AProject& Project);
/// Where hits go: standard output, or the --output file (written safely at the end).
void QVCliWriteOutput(TQVCliSession& S, const std::string& Text);
/// The hits of finished runs in the --format chosen.
std::string QVCliFormatHits(TQVCliSession& S, const std::vector<TQVProjectRunResult>& Runs);

/// --shard K/N as (K, N), 1 <= K <= N; a usage error for anything else.
std::pair<size_t, size_t> QVCliShard(const TQVCliArgs& Args);

/// "path:line:col: category: reason"; unknown positions are left out.
std::string QVCliRecordLine(const std::string& Url, int32_t Line, int32_t Col,
                            const std::string& Category, const std::string& Reason);

/// Runs Project with Package and Query, writing its error list and events as they arrive.
TQVProjectRunResult QVCliRunProject(TQVCliSession& S, TAWorkspace_AProjects_AProject* Project,
                                    TAOptions_APackages_APackage* Package,
                                    TAOptions_AQueries_AQuery* Query);
