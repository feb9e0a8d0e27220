/*
 * Counts nested busy periods and shows the outermost one in gIsBusy and on the attached window.
 * Cancelling is cooperative: Abort only sets a mark, and the operation learns of it at its next
 * CanContinueBusy, which first pumps the window's input so that a click on Cancel can arrive. The
 * mark lasts until the outermost period ends or a new one begins.
 */
#include "QVProgressForm.h"

bool gIsBusy = false;

namespace {
TQVIntf<IQVProgress> gIProgress;
}

TProgressForm::TProgressForm(IQVLog* ILog) : fILog(ILog) {}

TProgressForm::~TProgressForm() {
  // The window's cancel callback captures this object, so it is taken off before the object goes.
  if (FForm) DetachWidget(FForm);
  if (FBusyCount > 0 && fILog) {
    TWideString text("Busy pending.");
    fILog->LogObjectEvent(this, lcSevere, text.get(), nullptr);
  }
}

QVHResult TProgressForm::QueryInterface(const TGUID& IID, void** Obj) {
  if (!Obj) return QV_E_POINTER;
  *Obj = nullptr;
  if (IID == IID_IQVUnknown || IID == IID_IQVProgress)
    *Obj = static_cast<IQVProgress*>(this);
  else if (IID == IID_IQVHotSwapProgress)
    *Obj = static_cast<IQVHotSwapProgress*>(this);
  else
    return QV_E_NOINTERFACE;
  AddRef();
  return QV_S_OK;
}

uint32_t TProgressForm::Release() {
  uint32_t n = --fRefCount;
  if (n == 0) delete this;
  return n;
}

bool TProgressForm::windowUsable() { return FForm && !FForm->ApplicationTerminating(); }

void TProgressForm::Abort() {
  // An idle Abort finds gIsBusy false and a repeated one finds the mark set, so a period logs its
  // cancel once.
  if (gIsBusy && !FAborted && fILog) {
    TWideString text("Execution aborted.");
    fILog->LogObjectEvent(this, lcAudit, text.get(), nullptr);
  }
  FAborted = true;
}

void TProgressForm::BeginBusy(void*) {
  if (FBusyCount == 0) {
    gIsBusy = true;
    if (FForm) FForm->SetBusyCursor(true);
    // A mark set while idle must not cancel the period that starts here; nested calls skip this
    // and keep theirs.
    FAborted = false;
    if (windowUsable()) {
      FForm->ShowBar(false);
      FForm->SetBar(0);
      FForm->SetMessage("Executing...");
      FForm->CenterAndShow();
      FForm->ProcessPendingInput();
    }
  }
  ++FBusyCount;
}

// Closes the period when the count goes from 1 to 0. The test sees the value before the decrement,
// so going from 2 to 1 returns at once.
void TProgressForm::EndBusy(void* Sender) {
  // A surplus EndBusy only drives the count below zero.
  if (FBusyCount-- != 1) return;
  // This pumps input, so a late Cancel can still set the mark; the reset below clears it again.
  SetProgress(Sender, 100);
  if (FForm) {
    FForm->Hide();
    FForm->RestoreApplication();
  }
  FAborted = false;
  if (FForm) FForm->SetBusyCursor(false);
  gIsBusy = false;
}

QVBool TProgressForm::CanContinueBusy() {
  // Packages call this across the boundary, which no exception may cross: a failure while
  // pumping the window's input leaves the answer to the cancel mark.
  try {
    if (windowUsable()) FForm->ProcessPendingInput();
  } catch (...) {
  }
  return FAborted ? 0 : 1;
}

void TProgressForm::SetProgress(void*, int32_t Percentage) {
  if (!windowUsable()) return;
  FForm->SetBar(Percentage);
  FForm->ShowBar(true);
  FForm->ProcessPendingInput();
}

void TProgressForm::SetMessage(void*, const char16_t* Message) {
  if (!windowUsable()) return;
  FForm->SetMessage(QVSysStringToAnsi(Message));
  FForm->ProcessPendingInput();
}

void TProgressForm::SetStatus(void*, const char16_t*) {}

QVBool TProgressForm::DoesUserConfirmAction(const char16_t* Message, QVBool Default) {
  // Without a window nobody can be asked: the caller's default stands.
  if (!windowUsable()) return Default ? 1 : 0;
  return FForm->Confirm(QVSysStringToAnsi(Message)) ? 1 : 0;
}

bool TProgressForm::AttachWidget(IQVProgressWindow* Form) {
  if (!Form) return false;
  // A second window is accepted only once the application of the first is terminating.
  if (FForm && !FForm->ApplicationTerminating()) return false;
  FForm = Form;
  FForm->SetMessage("");
  FForm->SetBar(0);
  FForm->SetOnCancel([this] { Abort(); });
  FForm->InstallInputHooks([] { return gIsBusy; });
  return true;
}

bool TProgressForm::DetachWidget(IQVProgressWindow* Form) {
  if (!FForm || FForm->ApplicationTerminating() || Form != FForm) return false;
  FForm->RemoveInputHooks();
  FForm->SetOnCancel(nullptr);
  FForm = nullptr;
  return true;
}

void TProgressForm::WidgetDestroyed(IQVProgressWindow* Form) {
  if (Form && Form == FForm) FForm = nullptr;
}

TQVIntf<IQVProgress> QVCreateInstance(IQVLog* ILog) {
  if (!gIProgress) gIProgress = TQVIntf<IQVProgress>(new TProgressForm(ILog));
  return gIProgress;
}
