// The execution context a package sees off the window's thread (a worker of a run, the query
// designer): it answers only whether the work may go on, and keeps the percentage reported when
// asked to; it never touches the window's busy state or progress object.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "QVInterfacedObject.h"
#include "QVMorvaneIntf.h"

class TQVStoppableContext final
    : public TQVInterfacedObject<IQVMorvaneExecutionContext, IQVProgress> {
 public:
  /// Stopped says whether the work is to stop; Progress (may be null) receives the percentages.
  explicit TQVStoppableContext(std::function<bool()> Stopped, std::atomic<int>* Progress = nullptr)
      : fStopped(std::move(Stopped)), fProgress(Progress) {}
  IQVProgress* IProgress() override {
    AddRef();
    return this;
  }
  void Abort() override {}
  void BeginBusy(void*) override {}
  void EndBusy(void*) override {}
  QVBool CanContinueBusy() override { return fStopped() ? 0 : 1; }
  QVBool IsBusy() override { return 1; }
  void SetProgress(void*, int32_t Percentage) override {
    if (fProgress) *fProgress = Percentage;
  }
  void SetMessage(void*, const char16_t*) override {}
  void SetStatus(void*, const char16_t*) override {}
  QVBool DoesUserConfirmAction(const char16_t*, QVBool Default) override { return Default; }

 private:
  std::function<bool()> fStopped;
  std::atomic<int>* fProgress;
};
