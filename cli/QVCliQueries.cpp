// morvane-cli queries
#include "QVCliCommands.h"
#include "QVCliSession.h"

int QVCliCmdQueries(TQVCliSession& S) {
  QVCliLoadOptions(S, false, false);
  std::string out;
  auto* bag = S.Options().GetAQueries();
  for (bag->First(); !bag->Eol(); bag->Next()) {
    auto* q = bag->CurrentElement();
    out += q->GetQueryGuid() + "\t" + q->GetName() + "\t" +
           q->GetAPackageLink()->GetBaseLanguage() + "\n";
  }
  QVCliWriteStdout(S.Out, out);
  return kQVExitOk;
}
