// morvane-cli setup
#include "QVCliCommands.h"
#include "QVCliSession.h"
#include "QVSetup.h"
#include "QVUtility.h"

// Updates the options from the program folder, saves them if needed and lists what was done on
// standard output.
int QVCliCmdSetup(TQVCliSession& S) {
  QVCliLoadOptions(S, true, false);
  const std::string folder = QVGetProgramFolder();
  TQVSetupReport report = QVSetupOptions(S.Options(), folder);
  for (const auto& f : report.Failures) S.Console.error("morvane-cli setup: " + f);
  // This message alone does not change the exit status, which depends on Failures.
  if (report.LibrariesFound == 0)
    S.Console.error("morvane-cli setup: no package library (*.mlp) beside the program (" + folder +
                    ") yet.");
  // With nothing done, an existing options file stays untouched, but a missing one is still
  // written.
  if (!report.Done.empty() || !S.OptionsSession->Existed()) S.OptionsSession->Save();
  const std::string& file = S.OptionsSession->FileName();
  std::string out;
  for (const auto& d : report.Done) out += d + "\n";
  out +=
      report.Done.empty() ? "Options up to date: " + file + "\n" : "Saved options: " + file + "\n";
  QVCliWriteStdout(S.Out, out);
  return report.Failures.empty() ? kQVExitOk : kQVExitErrors;
}
