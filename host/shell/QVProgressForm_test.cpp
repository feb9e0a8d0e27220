/*
 * Drives TProgressForm through a fake window and a fake log, which record the calls they receive
 * for the tests to compare. The tests cover nesting, cancelling, work without a window, the attach
 * and detach rules, shut-down and the slot order of the interface. gIsBusy is shared by the whole
 * process, so each test has to leave it false for the next one.
 */
#include "QVProgressForm.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// Records what the progress object does to its window.
class TFakeWindow : public IQVProgressWindow {
 public:
  // The start values differ from what AttachWidget and BeginBusy set, so a call that never came
  // shows up in the checks.
  std::string message = "?";
  int bar = -1;
  bool barVisible = true, visible = false, hooks = false, busyCursor = false, terminating = false;
  int pumps = 0;
  bool pumpFails = false;
  std::function<void()> onCancel;
  std::function<bool()> isBusy;
  std::vector<int> barHistory;

  void SetMessage(const std::string& m) override { message = m; }
  void SetBar(int p) override {
    bar = p;
    // The history keeps values that a later SetBar overwrites, so a test can look at the last one
    // after the window is hidden.
    barHistory.push_back(p);
  }
  void ShowBar(bool v) override { barVisible = v; }
  void CenterAndShow() override { visible = true; }
  void Hide() override { visible = false; }
  void ProcessPendingInput() override {
    ++pumps;
    if (pumpFails) throw std::runtime_error("event handler failed");
  }
  void SetOnCancel(std::function<void()> f) override { onCancel = std::move(f); }
  void InstallInputHooks(std::function<bool()> f) override {
    hooks = true;
    isBusy = std::move(f);
  }
  void RemoveInputHooks() override { hooks = false; }
  void SetBusyCursor(bool b) override { busyCursor = b; }
  void RestoreApplication() override {}
  bool ApplicationTerminating() override { return terminating; }
  bool Confirm(const std::string&) override { return true; }
};

/// Collects what the progress object logs.
class TFakeLog : public IQVLog {
 public:
  std::vector<std::string> lines;
  QVHResult QueryInterface(const TGUID&, void** Obj) override {
    *Obj = nullptr;
    return QV_E_NOINTERFACE;
  }
  // The counts are fixed because the log lives on the test's stack and a release must not free it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  void LogEvent(TQVEventCategory, const char16_t*, IQVUnknown*) override {}
  void LogObjectEvent(void*, TQVEventCategory c, const char16_t* m, IQVUnknown*) override {
    // The category's number comes before the text: lcAudit gives "4 Execution aborted." and
    // lcSevere gives "0 Busy pending.".
    lines.push_back(std::to_string(c) + " " + QVSysStringToAnsi(m));
  }
  void LogLogicalEvent(const char16_t*, TQVEventCategory, const char16_t*, IQVUnknown*) override {}
};

// Pairs a plain pointer, for members that IQVProgress lacks such as BusyCount, with the reference
// that owns the object. The order of the fields matters: form is initialised first and keep is
// built from it. When keep goes, the last reference goes and the object deletes itself.
struct Progress {
  TProgressForm* form;
  TQVIntf<IQVProgress> keep;
  explicit Progress(IQVLog* log = nullptr) : form(new TProgressForm(log)), keep(form) {}
};

TEST(ProgressTest, BusyPeriodsNestAndOnlyTheOutermostShowsAndHides) {
  TFakeWindow w;
  Progress p;
  ASSERT_TRUE(p.form->AttachWidget(&w));
  EXPECT_EQ(w.message, "");
  EXPECT_TRUE(w.hooks);
  p.form->BeginBusy(nullptr);
  EXPECT_TRUE(w.visible);
  EXPECT_FALSE(w.barVisible);
  EXPECT_EQ(w.message, "Executing...");
  EXPECT_TRUE(w.busyCursor);
  // The count runs 1, 2, 1 over this inner pair, so the window has to stay as the outer BeginBusy
  // left it.
  p.form->BeginBusy(nullptr);
  p.form->EndBusy(nullptr);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(p.form->IsBusy());
  EXPECT_TRUE(w.isBusy());  // the keyboard stays blocked
  p.form->EndBusy(nullptr);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(p.form->IsBusy());
  // The hook given at attach time reads gIsBusy at each call, so it follows the end of the period
  // without being installed again.
  EXPECT_FALSE(w.isBusy());
  EXPECT_FALSE(w.busyCursor);
  EXPECT_EQ(w.barHistory.back(), 100);  // set to 100 before hiding
  // The next period hides the bar again until the first SetProgress.
  p.form->BeginBusy(nullptr);
  EXPECT_FALSE(w.barVisible);
  EXPECT_EQ(w.bar, 0);
  p.form->SetProgress(nullptr, 40);
  EXPECT_TRUE(w.barVisible);
  EXPECT_EQ(w.bar, 40);
  TWideString msg("Processing files...");
  p.form->SetMessage(nullptr, msg.get());
  EXPECT_EQ(w.message, "Processing files...");
  p.form->EndBusy(nullptr);
  EXPECT_TRUE(p.form->DetachWidget(&w));
  EXPECT_FALSE(w.hooks);
}

TEST(ProgressTest, AbortStopsTheCurrentPeriodOnly) {
  TFakeLog log;
  TFakeWindow w;
  Progress p(&log);
  p.form->AttachWidget(&w);
  p.form->Abort();  // idle: marks, logs nothing
  EXPECT_TRUE(log.lines.empty());
  p.form->BeginBusy(nullptr);
  EXPECT_TRUE(p.form->CanContinueBusy());  // the outermost begin cleared the mark
  // The fake kept the callback from AttachWidget, so this runs the same Abort as a click would.
  w.onCancel();                            // the Cancel button
  EXPECT_FALSE(p.form->CanContinueBusy());
  p.form->Abort();  // already aborted: logged once
  EXPECT_EQ(log.lines, std::vector<std::string>{"4 Execution aborted."});
  p.form->BeginBusy(nullptr);  // inner periods keep the mark
  EXPECT_FALSE(p.form->CanContinueBusy());
  p.form->EndBusy(nullptr);
  p.form->EndBusy(nullptr);
  // Only the outer EndBusy clears the mark; after the inner one it was still set.
  EXPECT_FALSE(p.form->Aborted());
  p.form->DetachWidget(&w);
}

TEST(ProgressTest, WithoutAWindowEverythingIsSafe) {
  Progress p;
  TWideString msg("x");
  p.form->SetMessage(nullptr, msg.get());
  p.form->SetProgress(nullptr, 50);
  p.form->SetStatus(nullptr, msg.get());
  p.form->BeginBusy(nullptr);
  EXPECT_TRUE(p.form->IsBusy());
  EXPECT_TRUE(p.form->CanContinueBusy());
  // Both defaults are tried, since without a window the answer must be the default itself and not
  // a fixed value.
  EXPECT_TRUE(p.form->DoesUserConfirmAction(msg.get(), 1));
  EXPECT_FALSE(p.form->DoesUserConfirmAction(msg.get(), 0));
  p.form->Abort();
  EXPECT_FALSE(p.form->CanContinueBusy());
  p.form->EndBusy(nullptr);
  EXPECT_FALSE(p.form->IsBusy());
  // With nothing attached the detach is refused before the argument is compared, so null does not
  // count as a match.
  EXPECT_FALSE(p.form->DetachWidget(nullptr));
}

TEST(ProgressTest, AttachAndDetachFollowTheirRules) {
  TFakeWindow a, b;
  Progress p;
  ASSERT_TRUE(p.form->AttachWidget(&a));
  EXPECT_FALSE(p.form->AttachWidget(&b));  // one window at a time
  EXPECT_FALSE(p.form->DetachWidget(&b));  // not the attached one
  // From here the window is attached but unusable, which is a different state from having no
  // window.
  a.terminating = true;
  EXPECT_FALSE(p.form->DetachWidget(&a));  // refused while shutting down
  // While shutting down the window does nothing.
  p.form->BeginBusy(nullptr);
  EXPECT_FALSE(a.visible);
  p.form->EndBusy(nullptr);
  a.terminating = false;
  EXPECT_TRUE(p.form->DetachWidget(&a));
}

TEST(ProgressTest, AWindowFreedAtShutDownIsForgottenWithoutBeingTouched) {
  // Allocated on the heap so that it can be deleted while the progress object is still alive.
  auto* w = new TFakeWindow();
  {
    Progress p;
    p.form->AttachWidget(w);
    w->terminating = true;
    EXPECT_FALSE(p.form->DetachWidget(w));  // refused while shutting down
    // Stands for the call a real window makes from its destructor; it clears the pointer that the
    // refused detach left in place.
    p.form->WidgetDestroyed(w);
    delete w;
    p.form->BeginBusy(nullptr);  // no window any more: nothing is touched
    p.form->SetProgress(nullptr, 10);
    p.form->EndBusy(nullptr);
  }  // destroyed without touching the freed window
}

TEST(ProgressTest, CanContinueBusyNeverRaisesToThePackageThatAsks) {
  TFakeWindow w;
  Progress p;
  p.form->AttachWidget(&w);
  p.form->BeginBusy(nullptr);
  w.pumpFails = true;
  // The pump throws, but no cancel mark is set, so the answer is still 1.
  EXPECT_EQ(1, p.form->CanContinueBusy());
  w.onCancel();
  EXPECT_EQ(0, p.form->CanContinueBusy());
  // EndBusy pumps the window too, through SetProgress, so the fake stops failing before the period
  // is closed.
  w.pumpFails = false;
  p.form->EndBusy(nullptr);
  p.form->DetachWidget(&w);
}

// Calls the methods by their position in the table of virtual functions, as a package across the
// boundary does. Adding, removing or moving a virtual method of IQVProgress shifts the slots and
// breaks such callers, although C++ code that is built again would not notice.
TEST(ProgressTest, RawSlotsFollowTheBoundaryOrder) {
  TFakeWindow w;
  Progress p;
  p.form->AttachWidget(&w);
  IQVProgress* i = p.form;
  // The object's first word points to the table; slots 3 to 11 are used below, in the order of the
  // interface.
  void** vtable = *reinterpret_cast<void***>(i);
  using VoidFn = void (*)(void*);
  using SenderFn = void (*)(void*, void*);
  using BoolFn = QVBool (*)(void*);
  reinterpret_cast<SenderFn>(vtable[4])(i, nullptr);                             // BeginBusy
  EXPECT_EQ(1, reinterpret_cast<BoolFn>(vtable[7])(i));                          // IsBusy
  EXPECT_EQ(1, reinterpret_cast<BoolFn>(vtable[6])(i));                          // CanContinueBusy
  reinterpret_cast<void (*)(void*, void*, int32_t)>(vtable[8])(i, nullptr, 30);  // SetProgress
  EXPECT_EQ(30, w.bar);
  TWideString msg("step");
  reinterpret_cast<void (*)(void*, void*, const char16_t*)>(vtable[9])(i, nullptr, msg.get());
  EXPECT_EQ("step", w.message);  // SetMessage
  reinterpret_cast<void (*)(void*, void*, const char16_t*)>(vtable[10])(i, nullptr, msg.get());
  EXPECT_EQ("step", w.message);  // SetStatus does nothing
  // The default passed is 0 and the fake confirms, so a 1 can only be the window's answer.
  EXPECT_EQ(1, reinterpret_cast<QVBool (*)(void*, const char16_t*, QVBool)>(vtable[11])(
                   i, msg.get(), 0));      // DoesUserConfirmAction: the window's answer
  reinterpret_cast<VoidFn>(vtable[3])(i);  // Abort
  EXPECT_EQ(0, reinterpret_cast<BoolFn>(vtable[6])(i));
  reinterpret_cast<SenderFn>(vtable[5])(i, nullptr);  // EndBusy
  EXPECT_EQ(0, reinterpret_cast<BoolFn>(vtable[7])(i));
  p.form->DetachWidget(&w);
}

TEST(ProgressTest, SurplusEndBusyOnlyDrivesTheCountDown) {
  Progress p;
  // The count is 0 and not 1 before the decrement, so EndBusy returns without touching gIsBusy.
  p.form->EndBusy(nullptr);
  EXPECT_EQ(p.form->BusyCount(), -1);
  EXPECT_FALSE(p.form->IsBusy());
}

TEST(ProgressTest, DestroyingWhileBusyLogsBusyPending) {
  TFakeLog log;
  {
    Progress p(&log);
    // Left open on purpose, so that the destructor at the end of this block finds a count of 1.
    p.form->BeginBusy(nullptr);
  }
  // The period was never closed, so the shared flag is still set and would reach the next tests.
  gIsBusy = false;
  EXPECT_EQ(log.lines, std::vector<std::string>{"0 Busy pending."});
}

TEST(ProgressTest, OneSharedObject) {
  TQVIntf<IQVProgress> a = QVCreateInstance(nullptr);
  TQVIntf<IQVProgress> b = QVCreateInstance(nullptr);
  EXPECT_EQ(a.get(), b.get());
  TQVIntf<IQVHotSwapProgress> swap;
  // The window side of the object is reached by asking the shared progress interface for it, as
  // callers do not see TProgressForm.
  EXPECT_EQ(a->QueryInterface(IID_IQVHotSwapProgress, reinterpret_cast<void**>(swap.out())),
            QV_S_OK);
}

}  // namespace
