// Standard error of morvane-cli: one line per event, and on a terminal a one-line progress display
// that events print above. Also the progress object and execution context handed to packages.
#pragma once

#include <cstdio>
#include <string>

#include "QVInterfacedObject.h"
#include "QVMorvaneIntf.h"

/// Writes events and the progress line to one stream (standard error).
class TQVCliConsole {
 public:
  /// Progress is shown only when ShowProgress is true (a terminal, and not --quiet).
  TQVCliConsole(std::FILE* Out, bool ShowProgress, bool Quiet)
      : fOut(Out), fShowProgress(ShowProgress), fQuiet(Quiet) {}
  TQVCliConsole(const TQVCliConsole&) = delete;
  TQVCliConsole& operator=(const TQVCliConsole&) = delete;

  /// One line of the run's log (an event or an error-list entry). Suppressed by --quiet.
  void event(const std::string& Line);
  /// A line that is always written (the reason of a failure).
  void error(const std::string& Line);
  /// Line with its line breaks made spaces: every message is one line of standard error,
  /// whatever a library's message brings along.
  static std::string oneLine(const std::string& Line);
  /// Replaces the progress line; no-op unless progress is shown.
  void progress(const std::string& Line);
  /// Removes the progress line.
  void clearProgress();
  bool quiet() const { return fQuiet; }

  /// The progress line shortened to Width characters, keeping the end of the path.
  static std::string fitProgress(const std::string& Line, size_t Width);

 private:
  void writeLine(const std::string& Line);
  std::FILE* fOut;
  bool fShowProgress;
  bool fQuiet;
  bool fProgressShown = false;
};

/// The progress object and execution context of a headless run: never cancels; turns the
/// run's per-file messages into "[i/n] path" on the console.
class TQVCliProgress : public TQVInterfacedObject<IQVProgress, IQVMorvaneExecutionContext> {
 public:
  explicit TQVCliProgress(TQVCliConsole& Console) : fConsole(Console) {}
  /// The number of files of the coming run, for the "[i/n]" display.
  void setTotal(int Total) {
    fTotal = Total;
    fIndex = 0;
  }

  void Abort() override {}
  void BeginBusy(void*) override { ++fBusy; }
  void EndBusy(void*) override;
  QVBool CanContinueBusy() override { return 1; }
  QVBool IsBusy() override { return fBusy > 0; }
  void SetProgress(void*, int32_t) override {}
  void SetMessage(void* Sender, const char16_t* Message) override;
  void SetStatus(void*, const char16_t*) override {}
  QVBool DoesUserConfirmAction(const char16_t*, QVBool Default) override { return Default; }

  IQVProgress* IProgress() override {
    AddRef();
    return this;
  }

 private:
  TQVCliConsole& fConsole;
  int fBusy = 0;
  int fTotal = 0;
  int fIndex = 0;
};
