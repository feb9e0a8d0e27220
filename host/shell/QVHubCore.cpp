/*
 * Starts and stops the part of the program that needs no windows, around one options object and
 * one progress object. Initialize publishes the globals, loads the options and links the queries
 * to the packages and templates; Finalize saves first and then undoes these steps in reverse.
 * ExeAppendHistory edits the loaded options, so it may only be called between the two. Load and
 * save errors go to the log.
 */
#include "QVHubCore.h"

#include <exception>

#include "QVHostContext.h"
#include "QVObjects.h"
#include "QVProgressForm.h"
#include "QVUtility.h"

namespace {

constexpr int cHistoryLimit = 10;

/// A busy period of the hub, closed however the scope ends.
class TBusy {
 public:
  TBusy(IQVProgress* Progress, void* Sender, const char* Message)
      : fProgress(Progress), fSender(Sender) {
    if (!fProgress) return;
    fProgress->BeginBusy(fSender);
    TWideString text{std::string_view(Message)};
    fProgress->SetMessage(fSender, text.get());
  }
  ~TBusy() {
    if (fProgress) fProgress->EndBusy(fSender);
  }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  IQVProgress* fProgress;
  void* fSender;
};

}  // namespace

TQVHubCore::TQVHubCore(IQVRunLog* Log) : fLog(Log), fOptionsFolder(QVGetProgramFolder()) {}

TQVHubCore::~TQVHubCore() {
  // Only its own registration is withdrawn, so destroying one hub leaves another hub's globals in
  // place.
  if (gIIdentity == this) gIIdentity = nullptr;
  if (gIContext == this) gIContext = nullptr;
}

QVHResult TQVHubCore::QueryInterface(const TGUID& IID, void** Obj) {
  if (!Obj) return QV_E_POINTER;
  *Obj = nullptr;
  if (IID == IID_IQVMorvaneExecutionContext) {
    *Obj = static_cast<IQVMorvaneExecutionContext*>(this);
    return QV_S_OK;
  }
  return TQVIdentity::QueryInterface(IID, Obj);
}

IQVProgress* TQVHubCore::IProgress() {
  // The extra reference belongs to the caller, who must release it.
  if (fIProgress) fIProgress->AddRef();
  return fIProgress.get();
}

void TQVHubCore::logEvent(const std::string& Text) {
  if (fLog) fLog->LogEvent(Text);
}

void TQVHubCore::Initialize() {
  gIContext = this;
  gIIdentity = this;
  if (!fIProgress) fIProgress = QVCreateInstance(static_cast<IQVLog*>(nullptr));
  {
    TBusy busy(fIProgress.get(), this, "Loading options...");
    LoadFromFileOrCreateNew(OptionsFileName(), "Options", fAOptions);
  }
  fAOptions->GetAQueries()->ActivateLinkTo(fAOptions->GetAPackages());
  fAOptions->GetAQueries()->ActivateLinkTo(fAOptions->GetATmpls());
  fLinksActive = true;
}

void TQVHubCore::Finalize() {
  if (fAOptions) {
    {
      TBusy busy(fIProgress.get(), this, "Saving options...");
      SaveOptions();
    }
    // The links join parts of the options object, so they are removed while it still exists.
    if (fLinksActive) {
      fAOptions->GetAQueries()->DiactivateLinkTo(fAOptions->GetAPackages());
      fAOptions->GetAQueries()->DiactivateLinkTo(fAOptions->GetATmpls());
      fLinksActive = false;
    }
    fAOptions.reset();
  }
  if (gIIdentity == this) gIIdentity = nullptr;
  if (gIContext == this) gIContext = nullptr;
}

bool TQVHubCore::OptionsUpgrade(const std::string&, TCodeGenBase*, std::string& Value) {
  Value.assign(1, '0');
  return true;
}

bool TQVHubCore::LoadFromFileOrCreateNew(const std::string& FileName, const std::string& Alias,
                                         std::unique_ptr<TAOptions>& AOptions) {
  bool isNew = false;
  // A failed load logs one event in the inner handler. The outer one catches what goes wrong
  // outside the load, such as an exception while the fallback object is built, and logs two.
  try {
    TQVObjectStreamer streamer;
    try {
      AOptions = streamer.LoadObjectFromFile<TAOptions>(FileName, Alias, OptionsUpgrade);
    } catch (const std::exception& e) {
      logEvent(e.what());
      isNew = true;
      AOptions = std::make_unique<TAOptions>(nullptr);
    }
  } catch (const std::exception& e) {
    logEvent(e.what());
    std::string message = "Unable to read initialization file (";
    message += FileName;
    message += ").";
    logEvent(message);
    isNew = true;
    AOptions = std::make_unique<TAOptions>(nullptr);
  }
  return isNew;
}

void TQVHubCore::SaveOptions() {
  // Clean options are not written, so an unreadable file that was replaced by empty options in
  // memory stays on disk until something changes.
  if (!fAOptions || !fAOptions->Dirty()) return;
  try {
    TQVObjectStreamer().SaveObjectToFile(OptionsFileName(), "Options", *fAOptions);
  } catch (const std::exception& e) {
    logEvent(e.what());
  }
}

bool TQVHubCore::ExeAppendHistory(TAWorkspace& AWorkspace) {
  auto* links = fAOptions->GetAGeneral()->GetAWorkspaceLinks();
  const std::string url = AWorkspace.GetAWorkspace()->GetUrl();
  bool found = false;
  // Every entry with this address swaps places with the first one; the walk goes to the end.
  for (links->First(); !links->Eol(); links->Next()) {
    if (links->GetAWorkspaceLink()->GetUrl() == url) {
      // The match and the head trade places: E, C, A, B, D with A opened becomes A, C, E, B, D.
      // The entry keeps its stored name and guid.
      links->MoveCurrentToHead();
      found = true;
    }
  }
  if (!found) {
    links->First();
    links->InsertEmptyBefore();
    auto* link = links->GetAWorkspaceLink();
    link->SetWokspaceGuid(AWorkspace.GetAWorkspace()->GetWorkspaceGuid());
    link->SetName(AWorkspace.GetAWorkspace()->GetName());
    link->SetUrl(url);
  }
  // A call adds at most one entry, so a list of ten grows to eleven and one removal restores the
  // limit.
  if (links->Count() > cHistoryLimit) {
    links->Last();
    links->Remove();
  }
  return true;
}
