/*
 * Connects the hub core to the windows: it builds the workspace model and the Wait window, runs
 * the message loop, and registers handlers for commands that reach the top of the owner chain.
 * Initialize has to come before Run, and Finalize after it, because the options and history
 * handlers need the options and the workspace model that Initialize sets up and Finalize frees.
 * Events logged by the core travel through TLog as messages to the workspace model.
 */
#include "QVGuiHub.h"

#include "QVBusy.h"
#include "QVObjectEditor.h"

TQVGuiHub* gHub = nullptr;

namespace {

// A false Value still marks the message handled, so routing stops and QVSendMessage does not
// raise.
void answer(TQVMessage& Msg, bool Value) {
  Msg.SetResult(Value);
  Msg.Handled = QVTrue;
}

}  // namespace

void TQVGuiHub::TLog::LogEvent(const std::string& Text) {
  if (fHub.fWorkspace) QVSendMessageText(fHub.fWorkspace.get(), QVM_EXE_LOGEVENT, Text);
  // The window is going away at shut-down: nobody would read the event log.
  if (fHub.fFinalizing) fHub.fToolkit.ShowError(Text);
}

// The core gets the address of fLog before fLog is constructed, so the core's constructor may
// store it but must not log.
TQVGuiHub::TQVGuiHub(IQVGuiToolkitWithProgress& Toolkit)
    : TQVHubCore(&fLog), TQVComponent(nullptr), fToolkit(Toolkit), fLog(*this) {
  Handle(QVM_CAN_ABOUT, [](TQVMessage& m) { answer(m, true); });
  Handle(QVM_EXE_ABOUT, [this](TQVMessage& m) {
    fToolkit.ShowAbout();
    answer(m, true);
  });
  Handle(QVM_CAN_OPTIONS, [](TQVMessage& m) { answer(m, true); });
  Handle(QVM_EXE_OPTIONS, [this](TQVMessage& m) { ExeOptions(m); });
  Handle(QVM_CAN_APPENDHISTORY, [](TQVMessage& m) { answer(m, true); });
  Handle(QVM_EXE_APPENDHISTORY, [this](TQVMessage& m) { ExeAppendHistory(m); });
  Handle(QVM_CAN_EXIT, [](TQVMessage& m) { answer(m, true); });
  Handle(QVM_EXE_EXIT, [this](TQVMessage& m) {
    fToolkit.QuitMessageLoop();
    answer(m, true);
  });
}

TQVGuiHub::~TQVGuiHub() {
  // Left to themselves, the members would be destroyed in reverse order of declaration, the
  // workspace before the progress window.
  fProgressForm.reset();
  fWorkspace.reset();
  if (gHub == this) gHub = nullptr;
}

void TQVGuiHub::Initialize() {
  gHub = this;
  fWorkspace = std::make_unique<TQVWorkspaceModel>(this, fToolkit);
  fWorkspace->ClearOptions();
  // The progress object must exist before the core's Initialize runs, so that the Wait window is
  // already attached when the options start loading.
  if (!Progress()) SetProgress(QVCreateInstance(static_cast<IQVLog*>(nullptr)));
  TQVIntf<IQVHotSwapProgress> hotSwap;
  Progress()->QueryInterface(IID_IQVHotSwapProgress, reinterpret_cast<void**>(hotSwap.out()));
  if (hotSwap) {
    fProgressForm = fToolkit.CreateProgressWindow(fWorkspace->Form());
    if (fProgressForm && !hotSwap->AttachWidget(fProgressForm.get())) fProgressForm.reset();
  }
  TQVHubCore::Initialize();
  fWorkspace->SetOptions(Options());

  auto* links = Options()->GetAGeneral()->GetAWorkspaceLinks();
  if (links->Count() == 0) {
    QVSendMessage(fWorkspace.get(), QVM_EXE_NEW);
    return;
  }
  links->First();
  const std::string url = links->GetAWorkspaceLink()->GetUrl();
  TQVBusyScope busy(Progress(), this, "Loading workspace...");
  // A false answer from the open command falls back to a new workspace.
  if (!QVSendMessageText(fWorkspace.get(), QVM_EXE_OPENURL, url).Answer())
    QVSendMessage(fWorkspace.get(), QVM_EXE_NEW);
}

void TQVGuiHub::Run() { fToolkit.RunMessageLoop(); }

void TQVGuiHub::Finalize() {
  fFinalizing = true;
  // The model has to let go of the options before the core frees them.
  if (fWorkspace) fWorkspace->ClearOptions();
  TQVHubCore::Finalize();
  fFinalizing = false;
  if (fProgressForm) {
    TQVIntf<IQVHotSwapProgress> hotSwap;
    if (Progress())
      Progress()->QueryInterface(IID_IQVHotSwapProgress, reinterpret_cast<void**>(hotSwap.out()));
    if (hotSwap && hotSwap->DetachWidget(fProgressForm.get())) fProgressForm.reset();
  }
  // A window the progress object kept (the detach is refused at shut-down) is drawn inside the
  // main window, which the workspace model frees: the hub frees it first.
  fProgressForm.reset();
  fWorkspace.reset();
}

void TQVGuiHub::ExeOptions(TQVMessage& Msg) {
  std::unique_ptr<TQVObjectEditor> editor = FindObjectEditorForObject(*Options(), this);
  if (!editor->EditObject(*Options())) {
    answer(Msg, false);
    return;
  }
  fWorkspace->ClearOptions();
  fWorkspace->SetOptions(Options());
  answer(Msg, true);
}

void TQVGuiHub::ExeAppendHistory(TQVMessage& Msg) {
  auto* workspace = Msg.Object<TAWorkspace>();
  answer(Msg, workspace && TQVHubCore::ExeAppendHistory(*workspace));
}
