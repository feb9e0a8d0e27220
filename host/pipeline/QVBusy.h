// A busy period of the progress object, opened for a scope and closed however it ends.
#pragma once

#include <string_view>

#include "QVMorvaneIntf.h"

class TQVBusyScope {
 public:
  /// Opens the busy period (nothing without a progress object) and shows Message, if any.
  TQVBusyScope(IQVProgress* Progress, void* Sender, std::string_view Message = {})
      : fProgress(Progress), fSender(Sender) {
    if (!fProgress) return;
    fProgress->BeginBusy(fSender);
    if (!Message.empty()) {
      TWideString text{Message};
      fProgress->SetMessage(fSender, text.get());
    }
  }
  ~TQVBusyScope() {
    if (fProgress) fProgress->EndBusy(fSender);
  }
  TQVBusyScope(const TQVBusyScope&) = delete;
  TQVBusyScope& operator=(const TQVBusyScope&) = delete;

 private:
  IQVProgress* fProgress;
  void* fSender;
};
