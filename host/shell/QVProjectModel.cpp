/*
 * Connects an open workspace to the window that shows it. The window's commands arrive as messages
 * in pairs: a CAN message asks whether a command is available and the EXE message carries it out.
 * Each project has four tuples, each joining an object of the project, its tree element and, once
 * the project has been selected, an editor with its form. fProject is the selected project, the
 * one that running, viewing and filtering work on, and its dirty callback keeps its caption in the
 * tree up to date. SetWorkspace has to come before the commands that change the tree.
 */
#include "QVProjectModel.h"

#include <exception>

#include "QVErrors.h"
#include "QVHostContext.h"
#include "QVPackageF.h"
#include "QVProcessingOptions.h"
#include "QVQueryTransformer.h"
#include "QVUtility.h"
#include "QVWideString.h"

namespace {

// A static inside a function is built on first use, so a viewer can be registered during the
// start-up of another source file, whatever the order.
TQVSourceViewer& sourceViewer() {
  static TQVSourceViewer viewer;
  return viewer;
}

/// A run's events, sent as log-event commands from the project model.
class TQVMessageRunLog : public IQVRunLog {
 public:
  explicit TQVMessageRunLog(TQVComponent* Sender) : fSender(Sender) {}
  void LogEvent(const std::string& Text) override {
    QVSendMessageText(fSender, QVM_EXE_LOGEVENT, Text);
  }

 private:
  TQVComponent* fSender;
};

/// The number of result rows in a results document.
int countRows(const std::string& ResultsXml) {
  // Searches the text without parsing it. The character after "<row" must end the tag's name, so
  // "<row>", "<row id=" and "<row/>" count while "<rows>" does not. An empty document gives 0.
  int rows = 0;
  for (size_t at = ResultsXml.find("<row"); at != std::string::npos;
       at = ResultsXml.find("<row", at + 4)) {
    char next = at + 4 < ResultsXml.size() ? ResultsXml[at + 4] : '\0';
    if (next == '>' || next == ' ' || next == '/') ++rows;
  }
  return rows;
}

std::string withCount(const char* Caption, int Count) {
  return std::string(Caption) + " (" + std::to_string(Count) + ")";
}

}  // namespace

void QVRegisterSourceViewer(TQVSourceViewer Viewer) { sourceViewer() = std::move(Viewer); }

TQVProjectModel::TQVProjectModel(TQVComponent* Owner, IQVPrompts* Prompts)
    : TQVComponent(Owner), fPrompts(Prompts) {
  Handle(QVM_CAN_ADDPROJECT, [this](TQVMessage& m) { CanAddProject(m); });
  Handle(QVM_EXE_ADDPROJECT, [this](TQVMessage& m) { ExeAddProject(m); });
  Handle(QVM_CAN_REMOVEPROJECT, [this](TQVMessage& m) { CanRemoveProject(m); });
  Handle(QVM_EXE_REMOVEPROJECT, [this](TQVMessage& m) { ExeRemoveProject(m); });
  Handle(QVM_CAN_SELECTPROJECT, [this](TQVMessage& m) { CanSelectProject(m); });
  Handle(QVM_EXE_SELECTPROJECT, [this](TQVMessage& m) { ExeSelectProject(m); });
  Handle(QVM_CAN_VIEWFILE, [this](TQVMessage& m) { CanViewFile(m); });
  Handle(QVM_EXE_VIEWFILE, [this](TQVMessage& m) { ExeViewFile(m); });
  Handle(QVM_CAN_GETFILTER, [this](TQVMessage& m) { CanGetFilter(m); });
  Handle(QVM_EXE_EXEFILTER, [this](TQVMessage& m) { ExeGetFilter(m); });
  Handle(QVM_CAN_RUN, [this](TQVMessage& m) { CanRun(m); });
  Handle(QVM_EXE_RUN, [this](TQVMessage& m) { ExeRun(m); });
}

TQVProjectModel::~TQVProjectModel() {
  // The project can outlive this model, and its dirty callback captures this.
  hookProject(nullptr);
  // The forms go before the window that shows them.
  for (auto& tuple : fTuples) tuple->AForm.reset();
  fTuples.clear();
}

void TQVProjectModel::logEvent(const std::string& Text) {
  QVSendMessageText(this, QVM_EXE_LOGEVENT, Text);
}

std::vector<TQVTreeElement*> TQVProjectModel::TreeElements() const {
  std::vector<TQVTreeElement*> elements;
  for (auto& tuple : fTuples) elements.push_back(tuple->AElement.get());
  return elements;
}

// Compares addresses, so only an element that this model made is found; a copy with the same
// caption gives null.
TQVProjectModel::TTuple* TQVProjectModel::tupleOf(const TQVTreeElement& Element) const {
  for (auto& tuple : fTuples)
    if (tuple->AElement.get() == &Element) return tuple.get();
  return nullptr;
}

TQVObjectEditorForm* TQVProjectModel::FormOf(const TQVTreeElement& Element) const {
  TTuple* tuple = tupleOf(Element);
  return tuple ? tuple->AForm.get() : nullptr;
}

void TQVProjectModel::setTreeCaption(const char* Kind) {
  if (!fForm || !fSpace) return;
  fForm->cmdSetTreeCaption(fSpace->GetAWorkspace()->GetName() + " (" +
                           std::to_string(fSpace->GetAProjects()->Count()) + " " + Kind + ")");
}

// Adds the project's own node and, below it, Files, Hits and Errors. The null caption marks the
// first entry, which takes the project's name and becomes the parent of the other three.
void TQVProjectModel::addProjectTuples(TAWorkspace_AProjects_AProject& AProject) {
  TQVTreeElement* top = nullptr;
  const std::pair<const char*, TCodeGenBase*> entries[] = {{nullptr, &AProject},
                                                           {"Files", AProject.GetAFiles()},
                                                           {"Hits", AProject.GetAHits()},
                                                           {"Errors", AProject.GetAErrors()}};
  for (auto& [caption, object] : entries) {
    auto tuple = std::make_unique<TTuple>();
    tuple->AProject = &AProject;
    tuple->AObject = object;
    tuple->AElement = std::make_unique<TQVTreeElement>();
    TQVTreeElement& element = *tuple->AElement;
    element.Parent = top;
    element.Caption = caption ? caption : AProject.GetName();
    // The tuple lives on the heap, so this address stays good when fTuples grows and moves its
    // pointers.
    element.Tag = reinterpret_cast<intptr_t>(tuple.get());
    // After the move the local pointer is empty; element still refers to the tuple's tree element
    // and is used from here on.
    fTuples.push_back(std::move(tuple));
    if (!top) {
      fForm->cmdAddSiblingTree(nullptr, element);
      top = &element;
    } else {
      fForm->cmdAddChildTree(*top, element);
    }
  }
  // No run has counted hits yet, and -1 keeps the caption at plain "Hits".
  updateCounts(AProject, -1);
}

// Rewrites the numbers in the tree for one project. Files and errors are counted from the project
// itself, but the number of hits must be passed in: 0 shows "Hits (0)", and a negative value
// leaves that caption as it is.
void TQVProjectModel::updateCounts(TAWorkspace_AProjects_AProject& AProject, int HitCount) {
  if (!fForm) return;
  for (auto& tuple : fTuples) {
    if (tuple->AProject != &AProject) continue;
    TQVTreeElement& element = *tuple->AElement;
    if (tuple->AObject == AProject.GetAFiles())
      fForm->cmdSetTreeText(element, withCount("Files", AProject.GetAFiles()->Count()));
    else if (tuple->AObject == AProject.GetAErrors())
      fForm->cmdSetTreeText(element, withCount("Errors", AProject.GetAErrors()->Count()));
    else if (tuple->AObject == AProject.GetAHits() && HitCount >= 0)
      fForm->cmdSetTreeText(element, withCount("Hits", HitCount));
  }
}

void TQVProjectModel::SetWorkspace(TAWorkspace& AWorkspace, IQVWorkspaceForm& AForm) {
  fSpace = &AWorkspace;
  fForm = &AForm;
  fForm->cmdClearTree();
  auto* projects = fSpace->GetAProjects();
  for (projects->First(); !projects->Eol(); projects->Next())
    addProjectTuples(*projects->GetAProject());
  if (!fTuples.empty()) fForm->cmdSelectTree(*fTuples.front()->AElement);
  fState = msFull;
}

// A failure is logged and not passed on, so a loop over the tuples still ends the editors that
// follow. An entry without a form was never edited and is skipped.
void TQVProjectModel::endEdit(TTuple& Tuple) {
  if (!Tuple.AForm) return;
  try {
    Tuple.AEditor->EditObjectEnd(Tuple.AForm);
  } catch (const std::exception& e) {
    logEvent(e.what());
  }
}

void TQVProjectModel::ClearWorkspace() {
  // Comes before fProject is cleared, since hookProject finds the project to unhook through it.
  hookProject(nullptr);
  fProject = nullptr;
  fTreeElement = nullptr;
  if (fForm) {
    fForm->cmdHideEditors();
    fForm->cmdClearTree();
  }
  // Editing ends while the project objects and the tuples still exist; only then are the tuples,
  // and the forms they own, destroyed.
  for (auto& tuple : fTuples) endEdit(*tuple);
  fTuples.clear();
  fSpace = nullptr;
  fForm = nullptr;
  fState = msProjectEmpty;
}

// Moves the dirty callback from the selected project to AProject; null only takes it off. It reads
// fProject as the old project and does not change it, so a caller assigns fProject after this
// call.
void TQVProjectModel::hookProject(TAWorkspace_AProjects_AProject* AProject) {
  if (fProject) fProject->SetOnDirty(nullptr);
  if (AProject) AProject->SetOnDirty([this](TCodeGenBase*) { onProjectDirty(); });
}

void TQVProjectModel::onProjectDirty() {
  // The project's own node follows its name, whichever of its entries is selected.
  if (!fForm || !fProject) return;
  for (auto& tuple : fTuples)
    if (tuple->AProject == fProject && !tuple->AElement->Parent)
      fForm->cmdSetTreeText(*tuple->AElement, fProject->GetName());
}

// Makes the forms when a project is first selected, not when the workspace opens. Entries that
// have a form keep it, so coming back to a project shows the same forms again.
void TQVProjectModel::createEditors(TAWorkspace_AProjects_AProject& AProject) {
  for (auto& tuple : fTuples) {
    if (tuple->AProject != &AProject || tuple->AForm) continue;
    tuple->AEditor = FindObjectEditorForObject(*tuple->AObject, this);
    tuple->AEditor->EditObjectBegin(*tuple->AObject, tuple->AForm);
    fForm->cmdAddEditor(*tuple->AForm);
  }
  // Leaves every editor hidden; the caller then shows the one that belongs to the selected entry.
  fForm->cmdHideEditors();
}

void TQVProjectModel::CanAddProject(TQVMessage& Msg) {
  Msg.SetResult(fState == msFull);
  Msg.Handled = QVTrue;
}

void TQVProjectModel::ExeAddProject(TQVMessage& Msg) {
  if (!fSpace || !fForm) throw EQVError("No workspace is open.");
  auto* projects = fSpace->GetAProjects();
  // Going to the end before the insert places the new project last, and going there again puts the
  // cursor on it for GetAProject.
  projects->Last();
  projects->InsertEmptyAfter();
  projects->Last();
  auto* project = projects->GetAProject();
  project->SetProjectGuid(QVCreateGuid());
  project->SetName("Untitled " + QVCurrentDate() + " " + QVCurrentTime());
  project->GetAOptions()->SetMaxErrors(100);
  setTreeCaption("projects");
  // Only the tree entries are made here; the new project is not selected and gets its forms in
  // ExeSelectProject.
  addProjectTuples(*project);
  Msg.SetResult(true);
  Msg.Handled = QVTrue;
}

void TQVProjectModel::CanRemoveProject(TQVMessage& Msg) {
  Msg.SetResult(fState == msFull && fSpace && fSpace->GetAProjects()->Count() > 0);
  Msg.Handled = QVTrue;
}

// Removes the selected project in a fixed order: look it up, ask, drop the selection, end its
// editors, and last take it out of the list. The editors and the tuples refer to the project's
// objects, so these must exist until the tuples are gone.
void TQVProjectModel::ExeRemoveProject(TQVMessage& Msg) {
  Msg.Handled = QVTrue;
  if (!fProject || !fSpace) {
    Msg.SetResult(false);
    return;
  }
  auto* projects = fSpace->GetAProjects();
  bool found = false;
  for (projects->First(); !projects->Eol(); projects->Next()) {
    if (projects->GetAProject() == fProject) {
      found = true;
      break;
    }
  }
  if (!found) throw EQVError("Unable to remove project (not found).");
  // Asked before anything is changed, so a "no" leaves the project, its forms and the selection as
  // they were. Without a prompts object the removal goes ahead unasked.
  if (fPrompts && !fPrompts->Confirm("Remove project (" + fProject->GetName() + ")?")) {
    Msg.SetResult(false);
    return;
  }
  // fProject is cleared before the tuples are dropped, so the project is kept here for the
  // comparisons below.
  TAWorkspace_AProjects_AProject* project = fProject;
  hookProject(nullptr);
  fProject = nullptr;
  fTreeElement = nullptr;
  fForm->cmdHideEditors();
  for (auto it = fTuples.begin(); it != fTuples.end();) {
    TTuple& tuple = **it;
    if (tuple.AProject != project) {
      ++it;
      continue;
    }
    endEdit(tuple);
    if (!tuple.AElement->Parent) fForm->cmdDeleteTree(*tuple.AElement);
    // The erase destroys the tuple together with its form and element, so the reference above ends
    // here; the result is the next tuple to look at.
    it = fTuples.erase(it);
  }
  // The walk above may have moved the cursor; find the project again before removing it.
  for (projects->First(); !projects->Eol(); projects->Next())
    if (projects->GetAProject() == project) break;
  projects->Remove();
  setTreeCaption("projects");
  Msg.SetResult(true);
}

void TQVProjectModel::CanSelectProject(TQVMessage& Msg) {
  Msg.SetResult(fState == msProjectEmpty || (fSpace && fSpace->GetAProjects()->Count() > 0));
  Msg.Handled = QVTrue;
}

// Handles a click on any tree entry. Within the selected project it only changes the form on show;
// for another project it also moves the dirty callback and makes the forms that are missing.
void TQVProjectModel::ExeSelectProject(TQVMessage& Msg) {
  Msg.Handled = QVTrue;
  auto* element = Msg.Object<TQVTreeElement>();
  TTuple* tuple = element ? tupleOf(*element) : nullptr;
  if (tuple && fProject && tuple->AProject == fProject) {
    fTreeElement = element;
    if (tuple->AForm)
      fForm->cmdShowEditor(*tuple->AForm);
    else
      fForm->cmdHideEditors();
    Msg.SetResult(true);
    return;
  }
  // The project is looked up in the workspace's list, and selected only when it is still there.
  TAWorkspace_AProjects_AProject* found = nullptr;
  if (tuple && fSpace) {
    auto* projects = fSpace->GetAProjects();
    for (projects->First(); !projects->Eol(); projects->Next())
      if (projects->GetAProject() == tuple->AProject) found = tuple->AProject;
  }
  if (!found) {
    // An element that is null or unknown raises only while a project is selected; with no
    // selection the result is false.
    if (fProject) throw EQVError("Unable to select selected project (not found).");
    Msg.SetResult(false);
    return;
  }
  // Must stay above the assignment of fProject: in the other order the callback would be taken off
  // the new project and left on the old one.
  hookProject(found);
  fTreeElement = element;
  fProject = found;
  createEditors(*found);
  if (tuple->AForm) fForm->cmdShowEditor(*tuple->AForm);
  Msg.SetResult(true);
}

void TQVProjectModel::CanViewFile(TQVMessage& Msg) {
  Msg.SetResult(true);
  Msg.Handled = QVTrue;
}

// Looks for the package by the GUID in the project's link, comparing the strings exactly. The
// search moves the cursor of the package list. Null means that no project is selected or no
// package has that GUID, and callers then do without a package.
TAOptions_APackages_APackage* TQVProjectModel::findPackage() {
  if (!fProject) return nullptr;
  auto* projectOptions = fProject->GetAOptions();
  const std::string& guid = projectOptions->GetAPackageLink()->GetPackageGuid();
  auto* packages = projectOptions->GetAOptions()->GetAPackages();
  for (packages->First(); !packages->Eol(); packages->Next())
    if (packages->GetAPackage()->GetPackageGuid() == guid) return packages->GetAPackage();
  return nullptr;
}

void TQVProjectModel::ExeViewFile(TQVMessage& Msg) {
  Msg.Handled = QVTrue;
  auto* request = Msg.Object<TQVString>();
  if (!request) return;
  TQVViewFileRequest view;
  view.Title = "codeMorvane Text Viewer [" + request->Value + "]";
  view.FileName = request->Value;
  // The request's Tag carries the line to show at the top.
  view.TopLine = request->Tag;
  if (fProject) view.Encoding = fProject->GetAOptions()->GetEncoding();
  // The package is needed for highlighting only; without one the viewer still gets the file, with
  // no highlighter.
  if (TAOptions_APackages_APackage* package = findPackage()) {
    TQVIntf<IQVMorvaneLanguagePackage> ipackage;
    QVCreateInstance(package->GetLibraryPath(), nullptr, ipackage);
    TQVIntf<IQVMorvaneProcessingInfo> info;
    TWideString url(request->Value);
    // The project's processing options, as for its runs (the encoding of its sources, say).
    TQVIntf<TQVMorvaneProcessingOptions> options(new TQVMorvaneProcessingOptions(
        TQVProcessingOptions::FromProject(*fProject->GetAOptions())));
    if (!ipackage->CreateSyntaxHighlighterForUrl(url.get(), nullptr, options.get(),
                                                 view.Highlighter.out(), info.out())) {
      // A refusal does not stop the view: the file is shown plain, and the reason is logged when
      // the package gives one.
      view.Highlighter.reset();
      if (info) {
        TWideString reason = TWideString::adopt(info->GetReason());
        logEvent(QVSysStringToAnsi(reason.get()));
      }
    }
  }
  if (sourceViewer()) sourceViewer()(*this, view);
}

void TQVProjectModel::CanGetFilter(TQVMessage& Msg) {
  Msg.SetResult(fState == msFull);
  Msg.Handled = QVTrue;
}

// The answer goes back in the TQVString that came with the message, not through SetResult. Without
// a package the filter lets all files through.
void TQVProjectModel::ExeGetFilter(TQVMessage& Msg) {
  Msg.Handled = QVTrue;
  auto* filter = Msg.Object<TQVString>();
  if (!filter) return;
  TAOptions_APackages_APackage* package = findPackage();
  if (!package) {
    filter->Value = cAllFilesFilter;
    return;
  }
  TQVIntf<IQVMorvaneLanguagePackage> ipackage;
  QVCreateInstance(package->GetLibraryPath(), nullptr, ipackage);
  TWideString text = TWideString::adopt(ipackage->FileNameFilter());
  filter->Value = QVSysStringToAnsi(text.get());
}

void TQVProjectModel::CanRun(TQVMessage& Msg) {
  Msg.SetResult(fProject && fProject->GetAFiles()->Count() > 0);
  Msg.Handled = QVTrue;
}

// A form that cannot be refreshed is logged and the rest are still brought up to date. Entries
// without a form have nothing on show and are skipped.
void TQVProjectModel::refreshForms(TAWorkspace_AProjects_AProject& AProject) {
  for (auto& tuple : fTuples) {
    if (tuple->AProject != &AProject || !tuple->AForm) continue;
    try {
      tuple->AForm->ObjectToForm();
    } catch (const std::exception& e) {
      logEvent(e.what());
    }
  }
}

void TQVProjectModel::ExeRun(TQVMessage& Msg) {
  Msg.Handled = QVTrue;
  if (!fProject) {
    Msg.SetResult(false);
    return;
  }
  TAWorkspace_AProjects_AProject& project = *fProject;
  // The run's events leave as messages sent from this model, the same way as those of logEvent.
  TQVMessageRunLog log(this);
  std::string results;
  try {
    QVExeRun(project, gIContext, &log, nullptr, &results);
  } catch (...) {
    // A run that raises may already have changed the project's files and errors, so the tree and
    // the forms are refreshed before the exception goes on. If no results were written, the text
    // is empty and the hits show as 0.
    updateCounts(project, countRows(results));
    refreshForms(project);
    throw;
  }
  updateCounts(project, countRows(results));
  refreshForms(project);
  Msg.SetResult(true);
}
