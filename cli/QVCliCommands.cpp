#include "QVCliCommands.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "QVCliArgs.h"
#include "QVCliConsole.h"
#include "QVCliHits.h"

namespace {

/// Everything a command works with.
struct TQVCliSession {
  const TQVCliArgs& Args;
  std::FILE* Out;
  TQVCliConsole& Console;
  int ErrorsLogged = 0;
};

using TQVCliHandler = std::function<int(TQVCliSession&)>;

int notAvailable(TQVCliSession& S) {
  throw EQVSetup("the command '" + S.Args.Command + "' is not available in this build.");
}

const std::map<std::string, TQVCliHandler>& handlers() {
  static const std::map<std::string, TQVCliHandler> h = {
      {"tree", notAvailable},    {"query", notAvailable},  {"run", notAvailable},
      {"init", notAvailable},    {"schema", notAvailable}, {"packages", notAvailable},
      {"queries", notAvailable}, {"setup", notAvailable},
  };
  return h;
}

}  // namespace

int QVCliExecute(const std::vector<std::string>& Argv, std::FILE* Out, std::FILE* Err) {
  TQVCliArgs args;
  try {
    args = QVCliParseArgs(Argv);
  } catch (const EQVUsage& e) {
    std::fprintf(Err, "morvane-cli: %s\n", e.what());
    return kQVExitSetup;
  }
  if (args.Help || args.Command.empty()) {
    const TQVCliCommandSpec* spec = QVCliFindCommand(args.Command);
    std::string help = spec ? QVCliCommandHelp(*spec) : QVCliOverviewHelp();
    // Help that was asked for goes to standard output; a bare call is bad usage.
    std::fputs(help.c_str(), args.Help ? Out : Err);
    return args.Help ? kQVExitOk : kQVExitSetup;
  }
  TQVCliConsole console(Err, !args.Quiet && isatty(fileno(Err)), args.Quiet);
  TQVCliSession session{args, Out, console};
  try {
    int rc = handlers().at(args.Command)(session);
    console.clearProgress();
    return rc;
  } catch (const EQVUsage& e) {
    console.error("morvane-cli " + args.Command + ": " + e.what());
    return kQVExitSetup;
  } catch (const std::exception& e) {
    console.error("morvane-cli " + args.Command + ": " + e.what());
    return kQVExitSetup;
  }
}
