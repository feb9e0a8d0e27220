/*
 * Turns one argument vector into an exit status: parsing first, then the --version and --help
 * answers, and only then a console and session for the command's handler. A handler's own status
 * is passed through; a std::exception it throws becomes one line on Err and kQVExitSetup.
 */
#include "QVCliCommands.h"

#include <unistd.h>

#include "QVCliArgs.h"
#include "QVCliConsole.h"
#include "QVCliSession.h"
#include "QVErrors.h"
#include "QVVerInfo.h"

int QVCliExecute(const std::vector<std::string>& Argv, std::FILE* Out, std::FILE* Err) {
  TQVCliArgs args;
  try {
    args = QVCliParseArgs(Argv);
  } catch (const EQVError& e) {
    std::fprintf(Err, "morvane-cli: %s\n", TQVCliConsole::oneLine(e.what()).c_str());
    return kQVExitSetup;
  }
  const TQVCliCommandDef* def = QVCliFindCommand(args.Command);
  // Help wins when both flags are given. Both answers come before the missing-command test, so
  // they work without a command.
  if (args.has("--version") && !args.Help) {
    try {
      QVCliWriteStdout(Out, "morvane-cli " + QVVerInfo::ProductVersionInfo() + "\n");
    } catch (const std::exception& e) {
      std::fprintf(Err, "morvane-cli: %s\n", e.what());
      return kQVExitSetup;
    }
    return kQVExitOk;
  }
  if (args.Help) {
    try {
      QVCliWriteStdout(Out, def ? QVCliCommandHelp(*def) : QVCliOverviewHelp());
    } catch (const std::exception& e) {
      std::fprintf(Err, "morvane-cli: %s\n", e.what());
      return kQVExitSetup;
    }
    return kQVExitOk;
  }
  if (!def) {
    std::fputs("morvane-cli: no command given (see 'morvane-cli --help').\n", Err);
    return kQVExitSetup;
  }
  TQVCliConsole console(Err, !args.Quiet && isatty(fileno(Err)), args.Quiet);
  TQVCliSession session(args, Out, console);
  QVInstallHostContext(session.Progress.get());
  try {
    int rc = def->Run(session);
    // A normal return needs this; in the catch below, error() clears the progress line itself.
    console.clearProgress();
    return rc;
  } catch (const std::exception& e) {
    console.error("morvane-cli " + args.Command + ": " + e.what());
    return kQVExitSetup;
  }
}
