// The non-visual core of the application hub: the product identity and the execution context
// that packages receive, the environment options loaded from and saved to "morvane.bin" in the
// program's folder, and the recent-workspace history. The GUI hub builds on it and adds the
// windows and the message loop; the headless runner uses it as it is.
#pragma once

#include <memory>
#include <string>

#include "QVInterfacePtr.h"
#include "QVObjectSchema.h"
#include "QVQueryTransformer.h"
#include "QVVerInfo.h"

class TQVHubCore : public TQVIdentity, public IQVMorvaneExecutionContext {
 public:
  /// Log receives the hub's events (the workspace model's event log in the GUI); may be null.
  explicit TQVHubCore(IQVRunLog* Log = nullptr);
  ~TQVHubCore();
  TQVHubCore(const TQVHubCore&) = delete;
  TQVHubCore& operator=(const TQVHubCore&) = delete;

  QVHResult QueryInterface(const TGUID& IID, void** Obj) override;
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  /// The shared progress object, with a reference for the caller.
  IQVProgress* IProgress() override;

  /// Start-up without windows: publishes gIIdentity and gIContext, obtains the shared progress
  /// object (unless one was given with SetProgress), loads the options inside a busy period and
  /// activates the links from the queries to the packages and templates.
  void Initialize();
  /// Shut-down without windows: saves the options if they changed (inside a busy period; a failure
  /// is logged), removes the links, frees the options and withdraws the globals.
  void Finalize();

  /// Uses Progress instead of the process-wide progress object (tests, the headless runner).
  void SetProgress(TQVIntf<IQVProgress> Progress) { fIProgress = std::move(Progress); }
  /// The progress object without a new reference (null before Initialize or SetProgress).
  IQVProgress* Progress() const { return fIProgress.get(); }
  /// The folder of "morvane.bin", with a trailing "/" (default: the program's folder).
  void SetOptionsFolder(std::string Folder) { fOptionsFolder = std::move(Folder); }
  std::string OptionsFileName() const { return fOptionsFolder + "morvane.bin"; }
  TAOptions* Options() const { return fAOptions.get(); }

  /// Loads FileName with the object stream, or creates empty options when that fails (the error
  /// is logged). Answers true when the options are new.
  bool LoadFromFileOrCreateNew(const std::string& FileName, const std::string& Alias,
                               std::unique_ptr<TAOptions>& AOptions);
  /// The value of any item an older options file lacks: "0".
  static bool OptionsUpgrade(const std::string& Alias, TCodeGenBase* AObject, std::string& Value);
  /// Saves the options if their root is dirty; a failure is logged, not raised.
  void SaveOptions();
  /// Puts the workspace first in the recent-workspace history (at most 10 entries).
  bool ExeAppendHistory(TAWorkspace& AWorkspace);

 private:
  void logEvent(const std::string& Text);

  IQVRunLog* fLog;
  std::unique_ptr<TAOptions> fAOptions;
  TQVIntf<IQVProgress> fIProgress;
  std::string fOptionsFolder;
  bool fLinksActive = false;
};
