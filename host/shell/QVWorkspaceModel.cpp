/*
 * Carries out the workspace commands on the one open document and keeps the window's title and
 * tree caption in step with it. The constructor binds CAN handlers, which answer whether a command
 * is available, and EXE handlers, which do the work. New, Open and Exit send QVM_EXE_CLOSE to this
 * same component, so the save question is asked in one place, and a cancel there leaves as a
 * Cancelled EQVError before the open document is closed. GetState merges fState with the
 * document's own dirty flag.
 */
#include "QVWorkspaceModel.h"

#include <sys/stat.h>

#include <exception>
#include <utility>

#include "QVErrors.h"
#include "QVObjectEditor.h"
#include "QVObjects.h"
#include "QVUtility.h"

namespace {

[[noreturn]] void raiseCancelled() {
  throw EQVError(TQVErrorKind::Cancelled, "Operation cancelled.");
}

// An empty path fails before stat is called; a folder fails the S_ISREG test, while a symbolic
// link to a regular file passes because stat follows it.
bool fileExists(const char* Path) {
  struct stat st {};
  return *Path && stat(Path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TQVWorkspaceModel::TQVWorkspaceModel(TQVComponent* Owner, IQVGuiToolkit& Toolkit)
    : TQVComponent(Owner), fToolkit(Toolkit) {
  // The project model must exist before the window, which takes it as owner: a command sent at the
  // window then climbs to the project model and from there to this model.
  fProject = std::make_unique<TQVProjectModel>(this, &Toolkit);
  fForm = Toolkit.CreateMainWindow(fProject.get());
  Handle(QVM_CAN_NEW, [this](TQVMessage& m) { CanAlways(m); });
  Handle(QVM_EXE_NEW, [this](TQVMessage& m) { ExeNew(m); });
  Handle(QVM_CAN_OPEN, [this](TQVMessage& m) { CanAlways(m); });
  Handle(QVM_EXE_OPEN, [this](TQVMessage& m) { ExeOpen(m); });
  Handle(QVM_CAN_OPENURL, [this](TQVMessage& m) { CanOpenUrl(m); });
  Handle(QVM_EXE_OPENURL, [this](TQVMessage& m) { ExeOpenUrl(m); });
  Handle(QVM_CAN_SAVE, [this](TQVMessage& m) { CanSave(m); });
  Handle(QVM_EXE_SAVE, [this](TQVMessage& m) { ExeSave(m); });
  Handle(QVM_CAN_SAVEAS, [this](TQVMessage& m) { CanOpenWorkspace(m); });
  Handle(QVM_EXE_SAVEAS, [this](TQVMessage& m) { ExeSaveAs(m); });
  Handle(QVM_CAN_CLOSE, [this](TQVMessage& m) { CanOpenWorkspace(m); });
  Handle(QVM_EXE_CLOSE, [this](TQVMessage& m) { ExeClose(m); });
  Handle(QVM_CAN_WORKSPACE, [this](TQVMessage& m) { CanOpenWorkspace(m); });
  Handle(QVM_EXE_WORKSPACE, [this](TQVMessage& m) { ExeWorkspace(m); });
  Handle(QVM_CAN_CANCEL, [this](TQVMessage& m) { CanCancel(m); });
  Handle(QVM_EXE_CANCEL, [this](TQVMessage& m) { ExeCancel(m); });
  Handle(QVM_CAN_EXIT, [this](TQVMessage& m) { CanExit(m); });
  Handle(QVM_EXE_EXIT, [this](TQVMessage& m) { ExeExit(m); });
  Handle(QVM_EXE_LOGEVENT, [this](TQVMessage& m) { ExeLogEvent(m); });
  fForm->cmdSetTitle("codeMorvane - [none]");
  fForm->cmdShow();
}

// The order matters: ClearOptions still needs the form for the caption and the document for
// unlinking, so both outlive it. The project model goes before the window, and the document last.
TQVWorkspaceModel::~TQVWorkspaceModel() {
  fProject->ClearWorkspace();
  ClearOptions();
  fProject.reset();
  fForm.reset();
  fSpace.reset();
}

TQVWorkspaceState TQVWorkspaceModel::GetState() {
  // The raise to msDirty is stored, so the state stays dirty until a save, an open or a close sets
  // it anew.
  if (fSpace && fSpace->Dirty()) fState = msDirty;
  if (fState != msEmpty && fState != msDirty && fState != msSaved) throw EQVError("Unknown state.");
  return fState;
}

void TQVWorkspaceModel::ClearOptions() {
  fForm->cmdSetTreeCaption("");
  if (fSpace && fAOptions && fLinked) fSpace->DiactivateLinkTo(fAOptions);
  fLinked = false;
  fAOptions = nullptr;
}

// Also called with fAOptions itself after fSpace was replaced, to link the new document. fLinked
// is false by then because the close cleared it, so a document that was never linked is not
// unlinked.
void TQVWorkspaceModel::SetOptions(TAOptions* AOptions) {
  if (fSpace && fAOptions && fLinked) fSpace->DiactivateLinkTo(fAOptions);
  fLinked = false;
  fAOptions = AOptions;
  if (fSpace && fAOptions) {
    fSpace->ActivateLinkTo(fAOptions);
    fLinked = true;
  }
}

std::string TQVWorkspaceModel::treeCaption() const {
  return fSpace->GetAWorkspace()->GetName() + " (" +
         std::to_string(fSpace->GetAProjects()->Count()) + " items)";
}

void TQVWorkspaceModel::setCaptions(const std::string& Title) {
  fForm->cmdSetTitle(Title);
  fForm->cmdSetTreeCaption(fSpace ? treeCaption() : std::string());
}

void TQVWorkspaceModel::showWorkspace() {
  fProject->ClearWorkspace();
  fProject->SetWorkspace(*fSpace, *fForm);
}

void TQVWorkspaceModel::Open(const std::string& FileName) {
  // The file is read before anything is closed, so a bad file leaves the open workspace alone.
  std::unique_ptr<TAWorkspace> loaded =
      TQVObjectStreamer().LoadObjectFromFile<TAWorkspace>(FileName, "Workspace", nullptr);
  // A cancelled save question throws out of here; the loaded document is then dropped and fSpace
  // still holds the old one.
  QVSendMessage(this, QVM_EXE_CLOSE);
  fSpace = std::move(loaded);
  SetOptions(fAOptions);
  fSpace->GetAWorkspace()->SetUrl(FileName);
  fState = msSaved;
  // Any dirty mark left by linking or by setting the path is dropped, or the next GetState would
  // turn msSaved into msDirty.
  fSpace->ClearDirty();
  QVSendMessageObject(this, QVM_EXE_APPENDHISTORY, fSpace.get());
  showWorkspace();
  setCaptions("codeMorvane - [" + FileName + "]");
}

// The path and guid are set before writing so that the file itself holds them; they are therefore
// remembered first and put back when the write throws.
void TQVWorkspaceModel::Save(const std::string& FileName, bool NewGuid) {
  auto* identity = fSpace->GetAWorkspace();
  const std::string oldUrl = identity->GetUrl();
  const std::string oldGuid = identity->GetWorkspaceGuid();
  // Both flags are read before the setters below run, since those may mark the objects dirty.
  const bool rootDirty = fSpace->Dirty();
  const bool identityDirty = identity->Dirty();
  identity->SetUrl(FileName);
  if (NewGuid) identity->SetWorkspaceGuid(QVCreateGuid());
  try {
    TQVObjectStreamer().SaveObjectToFile(FileName, "Workspace", *fSpace);
  } catch (...) {
    // A failed write changes nothing: the path, the guid and the dirty flags stay as they were.
    identity->SetUrl(oldUrl);
    identity->SetWorkspaceGuid(oldGuid);
    // A flag is cleared only if it was clean before, so edits that were unsaved before the attempt
    // still count as unsaved.
    if (!identityDirty) identity->ClearDirty();
    if (!rootDirty) fSpace->ClearDirty();
    throw;
  }
  fState = msSaved;
  fSpace->ClearDirty();
  QVSendMessageObject(this, QVM_EXE_APPENDHISTORY, fSpace.get());
  setCaptions("codeMorvane - [" + FileName + "]");
}

void TQVWorkspaceModel::CanAlways(TQVMessage& Msg) {
  GetState();
  Msg.SetResult(true);
  Msg.Handled = QVTrue;
}

void TQVWorkspaceModel::CanOpenUrl(TQVMessage& Msg) {
  GetState();
  Msg.SetResult(fileExists(Msg.Text()));
  Msg.Handled = QVTrue;
}

void TQVWorkspaceModel::CanSave(TQVMessage& Msg) {
  Msg.SetResult(GetState() == msDirty);
  Msg.Handled = QVTrue;
}

void TQVWorkspaceModel::CanOpenWorkspace(TQVMessage& Msg) {
  Msg.SetResult(GetState() != msEmpty);
  Msg.Handled = QVTrue;
}

void TQVWorkspaceModel::CanCancel(TQVMessage& Msg) {
  GetState();
  Msg.SetResult(false);
  Msg.Handled = QVTrue;
}

void TQVWorkspaceModel::CanExit(TQVMessage& Msg) {
  GetState();
  Msg.SetResult(true);  // left unhandled: the hub answers too
}

// The close comes first: if it is cancelled, no new document is made and the old one stays.
void TQVWorkspaceModel::ExeNew(TQVMessage& Msg) {
  QVSendMessage(this, QVM_EXE_CLOSE);
  fSpace = std::make_unique<TAWorkspace>(nullptr);
  SetOptions(fAOptions);
  fSpace->GetAWorkspace()->SetWorkspaceGuid(QVCreateGuid());
  fSpace->GetAWorkspace()->SetName("Untitled");
  showWorkspace();
  setCaptions("codeMorvane - [New Workspace]");
  // Set by hand, so a new workspace counts as unsaved from the start and Save is available at
  // once.
  fState = msDirty;
  Msg.SetResult(true);
  Msg.Handled = QVTrue;
}

void TQVWorkspaceModel::ExeOpen(TQVMessage& Msg) {
  std::string fileName;
  if (!fToolkit.OpenFileName(cWorkspaceFilter, fileName)) raiseCancelled();
  Open(fileName);
  Msg.SetResult(true);
  Msg.Handled = QVTrue;
}

void TQVWorkspaceModel::ExeOpenUrl(TQVMessage& Msg) {
  // Set before the attempt, so the message counts as handled on the failure paths too.
  Msg.Handled = QVTrue;
  try {
    Open(Msg.Text());
    Msg.SetResult(true);
  } catch (const EQVError& e) {
    // The user's own cancel of the save question is no failure to log: it ends the command.
    if (e.Kind() == TQVErrorKind::Cancelled) throw;
    QVSendMessageText(this, QVM_EXE_LOGEVENT, e.what());
    Msg.SetResult(false);
  } catch (const std::exception& e) {
    QVSendMessageText(this, QVM_EXE_LOGEVENT, e.what());
    Msg.SetResult(false);
  }
}

// Saves to the known path, or asks for one when the document has none yet; the guid is kept in
// both cases.
void TQVWorkspaceModel::ExeSave(TQVMessage& Msg) {
  if (!fSpace) throw EQVError("No workspace is open.");
  const std::string url = fSpace->GetAWorkspace()->GetUrl();
  if (!url.empty()) {
    Save(url, false);
  } else {
    std::string fileName;
    if (!fToolkit.SaveFileName(cWorkspaceFilter, fileName)) raiseCancelled();
    Save(QVSetFileNameExtentionIfNone(fileName, cWorkspaceExt), false);
  }
  Msg.SetResult(true);
  Msg.Handled = QVTrue;
}

void TQVWorkspaceModel::ExeSaveAs(TQVMessage& Msg) {
  if (!fSpace) throw EQVError("No workspace is open.");
  std::string fileName;
  if (!fToolkit.SaveFileName(cWorkspaceFilter, fileName)) raiseCancelled();
  // The copy gets a guid of its own, which keeps it distinct from the workspace it was saved from.
  Save(QVSetFileNameExtentionIfNone(fileName, cWorkspaceExt), true);
  Msg.SetResult(true);
  Msg.Handled = QVTrue;
}

void TQVWorkspaceModel::ExeClose(TQVMessage& Msg) {
  if (fSpace && GetState() == msDirty) {
    switch (fToolkit.AskYesNoCancel("Save changes to workspace?")) {
      case TQVAnswer::Cancel:
        raiseCancelled();
      case TQVAnswer::Yes:
        // A failed save or a cancelled save dialog throws from here, so the document below is not
        // discarded.
        QVSendMessage(this, QVM_EXE_SAVE);
        break;
      case TQVAnswer::No:
        break;
    }
  }
  fProject->ClearWorkspace();
  // The link is taken off while the document still exists; fAOptions is kept for the next document
  // to link to.
  if (fSpace && fAOptions && fLinked) fSpace->DiactivateLinkTo(fAOptions);
  fLinked = false;
  fSpace.reset();
  fState = msEmpty;
  setCaptions("codeMorvane - [none]");
  Msg.SetResult(true);
  Msg.Handled = QVTrue;
}

void TQVWorkspaceModel::ExeCancel(TQVMessage& Msg) {
  Msg.SetResult(false);
  Msg.Handled = QVTrue;
}

void TQVWorkspaceModel::ExeExit(TQVMessage& Msg) {
  QVSendMessage(this, QVM_EXE_CLOSE);
  Msg.SetResult(true);  // left unhandled: the hub ends the program
}

void TQVWorkspaceModel::ExeWorkspace(TQVMessage& Msg) {
  Msg.Handled = QVTrue;
  if (!fSpace) {
    Msg.SetResult(false);
    return;
  }
  auto* identity = fSpace->GetAWorkspace();
  std::unique_ptr<TQVObjectEditor> editor = FindObjectEditorForObject(*identity, this);
  if (!editor->EditObject(*identity)) {
    Msg.SetResult(false);
    return;
  }
  fForm->cmdSetTreeCaption(treeCaption());
  // An accepted edit makes the workspace dirty whatever the document's own flag says.
  fState = msDirty;
  Msg.SetResult(true);
}

// Adds one row of category ecErorr from source "Application"; ownership of the element passes to
// the window.
void TQVWorkspaceModel::ExeLogEvent(TQVMessage& Msg) {
  auto element = std::make_unique<TQVListElement>();
  element->Category = ecErorr;
  element->Date = QVCurrentDate();
  element->Time = QVCurrentTime();
  element->Source = "Application";
  element->Event = Msg.Text();
  fForm->cmdAppendList(std::move(element));
  Msg.SetResult(true);
  Msg.Handled = QVTrue;
}
