// The shared progress object: busy periods that nest, a cancel mark the running operation polls,
// and an optional "Wait" window attached through IQVHotSwapProgress. Without a window (headless
// use, tests) every window-dependent call does nothing.
#pragma once

#include <functional>
#include <string>

#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"

/// What the progress object needs from its window and from the GUI toolkit; the GUI implements
/// it, tests implement it with a fake.
class IQVProgressWindow {
 public:
  virtual ~IQVProgressWindow() = default;
  virtual void SetMessage(const std::string& Message) = 0;
  /// The bar's range is 0-100.
  virtual void SetBar(int Percentage) = 0;
  virtual void ShowBar(bool Visible) = 0;
  /// Centres the window on the main window and shows it.
  virtual void CenterAndShow() = 0;
  virtual void Hide() = 0;
  /// Runs the toolkit's message pump once, so the window repaints and its button can act.
  virtual void ProcessPendingInput() = 0;
  /// The action of the "C&ancel" button.
  virtual void SetOnCancel(std::function<void()> OnCancel) = 0;
  /// Drops keyboard input to the program while IsBusy answers true; mouse input passes.
  virtual void InstallInputHooks(std::function<bool()> IsBusy) = 0;
  virtual void RemoveInputHooks() = 0;
  /// The application-wide hourglass cursor on or off.
  virtual void SetBusyCursor(bool Busy) = 0;
  /// Restores the application if it was minimised.
  virtual void RestoreApplication() = 0;
  /// True once the application has begun to shut down.
  virtual bool ApplicationTerminating() = 0;
  /// A Yes/No question; true for Yes.
  virtual bool Confirm(const std::string& Message) = 0;
};

inline constexpr TGUID IID_IQVHotSwapProgress = QVGuid("{48D6DE5E-86E6-0000-0000-000000000002}");

/// Attaching and detaching the window of the progress object (inside the host only).
struct IQVHotSwapProgress : IQVUnknown {
  virtual bool AttachWidget(IQVProgressWindow* Form) = 0;
  virtual bool DetachWidget(IQVProgressWindow* Form) = 0;
  /// Called by a window from its destructor: the progress object forgets it at once, without
  /// touching it. At shut-down the detach is refused and the window is freed by its owner
  /// before the progress object goes, which would otherwise keep a dangling window.
  virtual void WidgetDestroyed(IQVProgressWindow* Form) = 0;
};

/// True while at least one busy period of the progress object is open.
extern bool gIsBusy;

class TProgressForm final : public IQVProgress, public IQVHotSwapProgress {
 public:
  /// ILog may be null; it receives "Execution aborted." and "Busy pending." when present.
  explicit TProgressForm(IQVLog* ILog);
  TProgressForm(const TProgressForm&) = delete;
  TProgressForm& operator=(const TProgressForm&) = delete;

  QVHResult QueryInterface(const TGUID& IID, void** Obj) override;
  uint32_t AddRef() override { return ++fRefCount; }
  uint32_t Release() override;

  void Abort() override;
  void BeginBusy(void* Sender) override;
  void EndBusy(void* Sender) override;
  QVBool CanContinueBusy() override;
  QVBool IsBusy() override { return gIsBusy ? 1 : 0; }
  void SetProgress(void* Sender, int32_t Percentage) override;
  void SetMessage(void* Sender, const char16_t* Message) override;
  void SetStatus(void* Sender, const char16_t* Message) override;
  QVBool DoesUserConfirmAction(const char16_t* Message, QVBool Default) override;

  bool AttachWidget(IQVProgressWindow* Form) override;
  bool DetachWidget(IQVProgressWindow* Form) override;
  void WidgetDestroyed(IQVProgressWindow* Form) override;

  int BusyCount() const { return FBusyCount; }
  bool Aborted() const { return FAborted; }

 private:
  ~TProgressForm();
  /// A window is attached and the application is not shutting down.
  bool windowUsable();

  bool FAborted = false;
  TQVIntf<IQVLog> fILog;
  int FBusyCount = 0;
  IQVProgressWindow* FForm = nullptr;
  uint32_t fRefCount = 0;
};

/// The process-wide progress object, created with ILog on the first call; later calls return the
/// same object and ignore their argument.
TQVIntf<IQVProgress> QVCreateInstance(IQVLog* ILog);
