// morvane-cli run WORKSPACE.mws [--project NAME|GUID]... [--save]
#include "QVCliCommands.h"
#include "QVCliSession.h"
#include "QVErrors.h"
#include "QVWorkspaceBuild.h"

int QVCliCmdRun(TQVCliSession& S) {
  QVCliLoadOptions(S, false);
  const std::string file = S.Args.Positional[0];
  std::unique_ptr<TAWorkspace> ws = QVLoadWorkspace(file);
  ws->ActivateLinkTo(&S.Options());
  // Every project's package and query are checked before anything runs.
  std::vector<TQVPlannedRun> plan =
      QVPlanWorkspaceRun(*ws, S.Options(), S.Args.values("--project"), file);
  if (S.Args.value("--format") == "html" && plan.size() != 1)
    throw EQVError(TQVErrorKind::Usage,
                   "the html format writes one project's hits page; choose one with --project.");
  const std::string encoding = QVCliEncoding(S);
  std::vector<std::string> inputs{file};
  for (auto& step : plan)
    for (auto& f : QVCliProjectFiles(*step.Project)) inputs.push_back(f);
  QVCliRefuseOutputOverInputs(S, inputs);
  std::vector<TQVProjectRunResult> runs;
  for (auto& step : plan) {
    step.Project->GetAErrors()->Clear();
    auto* options = step.Project->GetAOptions();
    const std::string stored = options->GetEncoding();
    if (S.Args.has("--encoding")) options->SetEncoding(encoding);
    runs.push_back(QVCliRunProject(S, step.Project, step.Package, step.Query));
    options->SetEncoding(stored);  // the override is for this run only
  }
  // The hits first: a workspace that cannot be saved must not cost the run's output.
  QVCliWriteOutput(S, QVCliFormatHits(S, runs));
  if (S.Args.has("--save")) QVSaveWorkspace(*ws, file);
  ws->DiactivateLinkTo(&S.Options());
  return S.ExitStatus();
}
