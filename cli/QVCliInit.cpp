// morvane-cli init WORKSPACE.mws --project NAME --package P --query NAME PATH...
// morvane-cli init WORKSPACE.mws --from PROJECT.dpr|PROJECT.dpk --query NAME [PATH...]
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "QVCliCommands.h"
#include "QVCliSession.h"
#include "QVDelphiProject.h"
#include "QVErrors.h"
#include "QVPackageResolution.h"
#include "QVUtility.h"
#include "QVWorkspaceBuild.h"

namespace fs = std::filesystem;

// Creates a workspace with one project, or adds a project to an existing workspace. The workspace
// is changed in memory only until QVSaveWorkspace near the end, so a check that throws before it
// leaves the file as it was.
int QVCliCmdInit(TQVCliSession& S) {
  const bool from = S.Args.has("--from");
  // A Delphi project brings its own name, package (the one that reads its file) and files.
  for (const char* f : {"--project", "--package", "--query"})
    if (!S.Args.has(f) && (!from || std::string(f) == "--query"))
      throw EQVError(TQVErrorKind::Usage,
                     std::string(f) + " is required (see 'morvane-cli init --help').");
  // The first positional is the workspace itself, so fewer than two means that no PATH was given.
  if (!from && S.Args.Positional.size() < 2)
    throw EQVError(TQVErrorKind::Usage,
                   "a PATH or --from PROJECT is required (see 'morvane-cli init --help').");
  QVCliLoadOptions(S, false, false);
  const std::string file = S.Args.Positional[0];
  TQVDelphiProject delphi;
  if (from) delphi = QVReadDelphiProject(S.Args.value("--from"));
  for (const std::string& w : delphi.Warnings) S.Console.error("morvane-cli init: warning: " + w);
  // An explicit --package wins over the one found for the project file. Without it --from must be
  // present, as the check at the top demands one or the other, so delphi.ProjectFile has been
  // read.
  TAOptions_APackages_APackage* package =
      S.Args.has("--package")
          ? QVFindInstalledPackage(S.Options(), S.Args.value("--package"))
          : QVPackageForFile(S.Options(), delphi.ProjectFile,
                             [&](const std::string& Reason) { S.Console.event(Reason); });
  if (!package)
    throw EQVError(TQVErrorKind::Setup, "Unknown package (" + S.Args.value("--package") +
                                            "): " + QVKnownPackages(S.Options()) + ".");
  TAOptions_AQueries_AQuery* query = QVFindQuery(S.Options(), S.Args.value("--query"));
  if (!query)
    throw EQVError(TQVErrorKind::Setup, "Unknown query (" + S.Args.value("--query") +
                                            "): 'morvane-cli queries' lists them.");
  QVCheckQueryFitsPackage(*query, *package);
  std::vector<std::string> paths(S.Args.Positional.begin() + 1, S.Args.Positional.end());
  for (const auto& p : paths) {
    // With an error_code, exists() answers false instead of throwing, so a path that cannot be
    // examined gets the same message as a missing one.
    std::error_code ec;
    if (!fs::exists(p, ec))
      throw EQVError(TQVErrorKind::Setup, "No such file or folder (" + p + ").");
  }
  // The Delphi project's files keep their order and come first; files from the PATHs follow unless
  // the same path text is already listed. For example, a.pas and b.pas plus b.pas and c.pas give
  // a.pas, b.pas, c.pas.
  std::vector<std::string> files = delphi.Files;
  for (const std::string& f :
       QVExpandPaths(paths, QVPackageFileFilter(QVCreatePackage(*package).get())))
    if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
  if (files.empty())
    throw EQVError(TQVErrorKind::Setup,
                   "No file in these folders is a " + package->GetBaseLanguage() + " file.");

  struct stat st {};
  bool exists = stat(file.c_str(), &st) == 0;
  std::unique_ptr<TAWorkspace> ws =
      exists ? QVLoadWorkspace(file) : std::make_unique<TAWorkspace>(nullptr);
  // Without --project the name is the Delphi file's name less its extension: src/App.dpr gives
  // App.
  const std::string name = S.Args.value("--project", fs::path(delphi.ProjectFile).stem().string());
  auto* projects = ws->GetAProjects();
  for (projects->First(); !projects->Eol(); projects->Next())
    if (projects->CurrentElement()->GetName() == name)
      throw EQVError(TQVErrorKind::Setup,
                     "The workspace already has a project " + name + " (" + file + ").");
  // Only a new workspace gets a GUID, URL and name; an existing one keeps its identity.
  if (!exists) {
    auto* identity = ws->GetAWorkspace();
    identity->SetWorkspaceGuid(QVCreateGuid());
    std::error_code ec;
    fs::path a = fs::absolute(file, ec);
    // If the absolute path cannot be found, the path as given is used. The normalizing works on
    // the text alone, so the file need not exist yet.
    identity->SetUrl((ec ? fs::path(file) : a).lexically_normal().string());
    identity->SetName(fs::path(file).stem().string());
  }
  auto* project = QVAddProject(ws.get(), name, package, query);
  // The project's own search folders and defines come first; the flags add to them.
  TQVProcessingOptions options = QVCliProcessingOptions(S);
  std::string defines, searchPaths;
  // Each entry ends in a semicolon so that the flags can be appended directly: DEBUG and TRACE
  // plus the flag value EXTRA give DEBUG;TRACE;EXTRA. With no flag value a semicolon is left at
  // the end, which the loops below remove.
  for (const std::string& d : delphi.Defines) defines += d + ";";
  for (const std::string& p : delphi.SearchPaths) searchPaths += p + ";";
  options.Defines = defines + options.Defines;
  options.SearchPaths = searchPaths + options.SearchPaths;
  while (!options.Defines.empty() && options.Defines.back() == ';') options.Defines.pop_back();
  while (!options.SearchPaths.empty() && options.SearchPaths.back() == ';')
    options.SearchPaths.pop_back();
  options.StoreInProject(*project->GetAOptions());
  QVAddFiles(project, files);
  QVSaveWorkspace(*ws, file);
  S.Console.event((exists ? "Added project " : "Created workspace " + file + " with project ") +
                  name + ": " + std::to_string(files.size()) +
                  (files.size() == 1 ? " file" : " files") + ", query " + query->GetName() + ".");
  return kQVExitOk;
}
