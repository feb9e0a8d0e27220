// morvane-cli packages
#include "QVCliCommands.h"
#include "QVCliSession.h"

int QVCliCmdPackages(TQVCliSession& S) {
  QVCliLoadOptions(S, false, false);
  // Rows are collected first and written in one call: GUID, base language and library path between
  // tabs, in the options' order.
  std::string out;
  auto* bag = S.Options().GetAPackages();
  for (bag->First(); !bag->Eol(); bag->Next()) {
    auto* p = bag->CurrentElement();
    out += p->GetPackageGuid() + "\t" + p->GetBaseLanguage() + "\t" + p->GetLibraryPath() + "\n";
  }
  QVCliWriteStdout(S.Out, out);
  return kQVExitOk;
}
