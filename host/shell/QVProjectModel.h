// The project model: shows the projects of the open workspace in the main window's tree, keeps
// one embedded editor form per tree entry, switches the view pane to the selected entry's form,
// and answers the project commands (add, remove, select, run, view a file, the file filter).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVInterfacePtr.h"
#include "QVMessages.h"
#include "QVMorvaneIntf.h"
#include "QVObjectEditor.h"
#include "QVObjectSchema.h"
#include "QVWorkspaceFormIntf.h"

enum TQVProjectState { msProjectEmpty = 0, msFull = 1 };

/// What the source viewer is asked to show.
struct TQVViewFileRequest {
  std::string Title;                        ///< "codeMorvane Text Viewer [path]"
  std::string FileName;                     ///< the file to show
  int32_t TopLine = 0;                      ///< the line to scroll to the top
  TQVIntf<IQVSyntaxHighlight> Highlighter;  ///< null: shown uncoloured
  std::string Encoding;                     ///< the project's sources' code page (empty: default)
};
/// Shows a source file modally; the GUI registers it (QVRegisterSourceViewer).
using TQVSourceViewer = std::function<void(TQVComponent& Owner, const TQVViewFileRequest&)>;
void QVRegisterSourceViewer(TQVSourceViewer Viewer);

/// "All files (*.*)|*.*": the filter of a project whose package is not installed.
inline constexpr const char* cAllFilesFilter = "All files (*.*)|*.*";

class TQVProjectModel : public TQVComponent {
 public:
  /// Prompts: the confirmation before Remove Project (null: no question).
  explicit TQVProjectModel(TQVComponent* Owner, IQVPrompts* Prompts = nullptr);
  ~TQVProjectModel() override;

  /// Shows AWorkspace in AForm's tree and selects the first project.
  void SetWorkspace(TAWorkspace& AWorkspace, IQVWorkspaceForm& AForm);
  /// Forgets the shown workspace: every embedded form is written back and freed.
  void ClearWorkspace();

  TQVProjectState State() const { return fState; }
  TAWorkspace_AProjects_AProject* SelectedProject() const { return fProject; }
  TQVTreeElement* SelectedElement() const { return fTreeElement; }
  /// The tree entries in order (four per project: the project, Files, Hits, Errors).
  std::vector<TQVTreeElement*> TreeElements() const;
  /// The embedded form of a tree entry, or null until its project was first selected.
  TQVObjectEditorForm* FormOf(const TQVTreeElement& Element) const;

 private:
  struct TTuple {
    TAWorkspace_AProjects_AProject* AProject = nullptr;
    TCodeGenBase* AObject = nullptr;
    std::unique_ptr<TQVObjectEditor> AEditor;
    std::unique_ptr<TQVObjectEditorForm> AForm;
    std::unique_ptr<TQVTreeElement> AElement;
  };

  void addProjectTuples(TAWorkspace_AProjects_AProject& AProject);
  void createEditors(TAWorkspace_AProjects_AProject& AProject);
  void endEdit(TTuple& Tuple);
  void hookProject(TAWorkspace_AProjects_AProject* AProject);
  void onProjectDirty();
  void updateCounts(TAWorkspace_AProjects_AProject& AProject, int HitCount);
  void refreshForms(TAWorkspace_AProjects_AProject& AProject);
  void logEvent(const std::string& Text);
  TTuple* tupleOf(const TQVTreeElement& Element) const;
  TAOptions_APackages_APackage* findPackage();
  void setTreeCaption(const char* Kind);

  void CanAddProject(TQVMessage& Msg);
  void ExeAddProject(TQVMessage& Msg);
  void CanRemoveProject(TQVMessage& Msg);
  void ExeRemoveProject(TQVMessage& Msg);
  void CanSelectProject(TQVMessage& Msg);
  void ExeSelectProject(TQVMessage& Msg);
  void CanViewFile(TQVMessage& Msg);
  void ExeViewFile(TQVMessage& Msg);
  void CanGetFilter(TQVMessage& Msg);
  void ExeGetFilter(TQVMessage& Msg);
  void CanRun(TQVMessage& Msg);
  void ExeRun(TQVMessage& Msg);

  TQVProjectState fState = msProjectEmpty;
  IQVWorkspaceForm* fForm = nullptr;
  TAWorkspace* fSpace = nullptr;
  TAWorkspace_AProjects_AProject* fProject = nullptr;
  TQVTreeElement* fTreeElement = nullptr;
  std::vector<std::unique_ptr<TTuple>> fTuples;
  IQVPrompts* fPrompts;
};
