// morvane-cli schema P [--html FILE]
#include "QVCliCommands.h"
#include "QVCliSession.h"
#include "QVErrors.h"
#include "QVPackageResolution.h"
#include "QVSchemaReport.h"

// Resolves the named package from the loaded options, then writes its schema report to the --html
// file or prints a listing to standard output.
int QVCliCmdSchema(TQVCliSession& S) {
  // The last false leaves --temp unapplied, so no temp folder is created.
  QVCliLoadOptions(S, false, false);
  TAOptions_APackages_APackage* p = QVResolvePackage(S.Options(), S.Args.Positional[0]);
  TQVIntf<IQVMorvaneLanguagePackage> pkg = QVCreatePackage(*p);
  if (S.Args.has("--html")) {
    const std::string html = S.Args.value("--html");
    try {
      QVWriteSchemaReport(pkg.get(), html);
    } catch (const std::exception& e) {
      // Whatever standard exception the report raises reaches the caller as a Setup error.
      throw EQVError(TQVErrorKind::Setup, e.what());
    }
    S.Console.event("Wrote the schema report of " + p->GetBaseLanguage() + " to " + html + ".");
    return kQVExitOk;
  }
  QVCliWriteStdout(S.Out, "# " + p->GetBaseLanguage() + " " + p->GetPackageGuid() + "\n" +
                              QVSchemaListing(pkg.get()));
  return kQVExitOk;
}
