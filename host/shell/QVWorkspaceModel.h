// The workspace model: owns the one open workspace document and answers the workspace commands
// (New, Open, Open by path, Save, Save As, Close, Cancel, Exit, Properties) and the event-log
// command. It owns the project model, which owns the main window.
#pragma once

#include <memory>
#include <string>

#include "QVMessages.h"
#include "QVObjectSchema.h"
#include "QVProjectModel.h"
#include "QVWorkspaceFormIntf.h"

enum TQVWorkspaceState { msEmpty = 0, msDirty = 1, msSaved = 2 };

inline constexpr const char* cWorkspaceFilter = "Morvane Workspace (*.mws)|*.MWS";
/// The extension a saved workspace gets when its name has none.
inline constexpr const char* cWorkspaceExt = "mws";

class TQVWorkspaceModel : public TQVComponent {
 public:
  /// Creates the project model and, through Toolkit, the main window, and shows the window.
  TQVWorkspaceModel(TQVComponent* Owner, IQVGuiToolkit& Toolkit);
  ~TQVWorkspaceModel() override;

  IQVWorkspaceForm& Form() const { return *fForm; }
  TQVProjectModel& Project() const { return *fProject; }
  TAWorkspace* Space() const { return fSpace.get(); }
  /// The state, raised to msDirty first when the document's root is dirty.
  TQVWorkspaceState GetState();

  /// Forgets the options (the document's link to them is removed).
  void ClearOptions();
  /// Remembers the options and links the open document to them.
  void SetOptions(TAOptions* AOptions);

 private:
  void Open(const std::string& FileName);
  void Save(const std::string& FileName, bool NewGuid);
  void showWorkspace();
  void setCaptions(const std::string& Title);
  std::string treeCaption() const;

  void CanAlways(TQVMessage& Msg);
  void CanOpenUrl(TQVMessage& Msg);
  void CanSave(TQVMessage& Msg);
  void CanOpenWorkspace(TQVMessage& Msg);  // Save As, Close, Properties
  void CanCancel(TQVMessage& Msg);
  void CanExit(TQVMessage& Msg);
  void ExeNew(TQVMessage& Msg);
  void ExeOpen(TQVMessage& Msg);
  void ExeOpenUrl(TQVMessage& Msg);
  void ExeSave(TQVMessage& Msg);
  void ExeSaveAs(TQVMessage& Msg);
  void ExeClose(TQVMessage& Msg);
  void ExeCancel(TQVMessage& Msg);
  void ExeExit(TQVMessage& Msg);
  void ExeWorkspace(TQVMessage& Msg);
  void ExeLogEvent(TQVMessage& Msg);

  IQVGuiToolkit& fToolkit;
  TQVWorkspaceState fState = msEmpty;
  // Freed in reverse order: the project model's forms, then the window showing them.
  std::unique_ptr<TAWorkspace> fSpace;
  std::unique_ptr<IQVWorkspaceForm> fForm;
  std::unique_ptr<TQVProjectModel> fProject;
  TAOptions* fAOptions = nullptr;
  bool fLinked = false;
};
