// The application hub with windows: the root of the owner chain. It starts and stops the program,
// owns the options (through the hub core), the workspace model and the Wait window, keeps the
// recent-workspace history and answers About, Options, the history and Exit.
#pragma once

#include <memory>
#include <string>

#include "QVHubCore.h"
#include "QVMessages.h"
#include "QVProgressForm.h"
#include "QVWorkspaceFormIntf.h"
#include "QVWorkspaceModel.h"

/// The GUI toolkit also makes the Wait window of the progress object.
class IQVGuiToolkitWithProgress : public IQVGuiToolkit {
 public:
  /// The Wait window shown over Main while busy; null when the toolkit has none.
  virtual std::unique_ptr<IQVProgressWindow> CreateProgressWindow(IQVWorkspaceForm& Main) = 0;
};

class TQVGuiHub : public TQVHubCore, public TQVComponent {
 public:
  explicit TQVGuiHub(IQVGuiToolkitWithProgress& Toolkit);
  ~TQVGuiHub() override;

  /// Start-up: the workspace model and main window, the Wait window, the options, and the most
  /// recent workspace (or a new one).
  void Initialize();
  /// The message loop.
  void Run();
  /// Shut-down: saves the options if they changed (a failure is shown), frees the windows.
  void Finalize();

  TQVWorkspaceModel* Workspace() const { return fWorkspace.get(); }
  IQVProgressWindow* ProgressWindow() const { return fProgressForm.get(); }

 private:
  /// The hub's events go to the workspace model's event log; at shut-down they are also shown.
  class TLog : public IQVRunLog {
   public:
    explicit TLog(TQVGuiHub& Hub) : fHub(Hub) {}
    void LogEvent(const std::string& Text) override;

   private:
    TQVGuiHub& fHub;
  };

  void ExeOptions(TQVMessage& Msg);
  void ExeAppendHistory(TQVMessage& Msg);

  IQVGuiToolkitWithProgress& fToolkit;
  TLog fLog;
  bool fFinalizing = false;
  std::unique_ptr<IQVProgressWindow> fProgressForm;
  std::unique_ptr<TQVWorkspaceModel> fWorkspace;
};

/// The one hub while the program runs.
extern TQVGuiHub* gHub;
