/*
 * Runs the editing of a document object through a form whose factory is looked up by the object's
 * class name. A modal edit lets the form work on a copy and assigns it back when accepted, while a
 * live edit binds the form to the object itself. Validation goes through the editor's rules, and
 * the form remembers whether its last input passed, so that an accepted dialog is not checked
 * twice.
 */
#include "QVObjectEditor.h"

#include <map>
#include <vector>

#include "QVErrors.h"

namespace {

std::map<std::string, TQVObjectEditorFormFactory>& formRegistry() {
  // Built on first use, so a registration made during static initialisation already finds the map.
  static std::map<std::string, TQVObjectEditorFormFactory> forms;
  return forms;
}

/// The dirty flags of an object and its owners, to put back after a cancelled edit: the copy
/// takes the source's owner (so links resolve), and every change of the copy - its filling, its
/// edits, its destruction - marks that owner chain dirty.
class TQVDirtyFlags {
 public:
  explicit TQVDirtyFlags(TCodeGenBase& AObject) {
    for (TCodeGenBase* o = &AObject; o; o = o->Owner()) fFlags.emplace_back(o, o->Dirty());
  }
  void Restore() {
    // Flags are only cleared, never set: an object that was dirty before the edit stays dirty.
    for (auto& [object, dirty] : fFlags)
      if (!dirty) object->ClearDirty();
  }

 private:
  std::vector<std::pair<TCodeGenBase*, bool>> fFlags;
};

}  // namespace

void QVRegisterObjectEditorForm(const TCodeGenClass& AClass, TQVObjectEditorFormFactory Factory) {
  formRegistry()[AClass.ClassName] = std::move(Factory);
}

void QVClearObjectEditorForms() { formRegistry().clear(); }

const TQVObjectEditorFormFactory& FindObjectEditorFormForClass(const TCodeGenClass& AClass) {
  auto form = formRegistry().find(AClass.ClassName);
  if (form == formRegistry().end())
    throw EQVError("Unable to find object editor form for class (" + AClass.ClassName + ").");
  return form->second;
}

std::unique_ptr<TQVObjectEditor> FindObjectEditorForObject(TCodeGenBase& AObject,
                                                           TQVComponent* Owner,
                                                           TQVObjectEditor* Parent) {
  return std::make_unique<TQVObjectEditor>(Owner, Parent, QVFindRulesForClass(AObject.ClassType()));
}

TQVObjectEditor::TQVObjectEditor(TQVComponent* Owner, TQVObjectEditor* Parent,
                                 std::unique_ptr<TQVObjectRules> Rules)
    : TQVComponent(Owner), fParent(Parent), fRules(std::move(Rules)) {}

TQVObjectEditor::~TQVObjectEditor() = default;

void TQVObjectEditor::AssertObject(TCodeGenBase& AObject) {
  if (fRules) fRules->AssertObject(AObject);
}

bool TQVObjectEditor::EditObject(TCodeGenBase& AObject) {
  // Looked up first, so that a class without a form raises before a copy is made or a flag can
  // change.
  const auto& factory = FindObjectEditorFormForClass(AObject.ClassType());
  TQVDirtyFlags flags(AObject);
  bool accepted = false;
  {
    // The copy lives in an inner scope because its destruction marks the owners dirty too; it has
    // to be gone before Restore runs.
    std::unique_ptr<TCodeGenBase> copy = AObject.ClassType().Create(nullptr);
    Assign(AObject, *copy);
    std::unique_ptr<TQVObjectEditorForm> form = factory(*this);
    accepted = form->EditObject(*copy);
    // The form points at the copy, so it goes before the copy does, and before the object is
    // written.
    form.reset();
    if (accepted) Assign(*copy, AObject);
  }
  if (!accepted) flags.Restore();
  return accepted;
}

void TQVObjectEditor::EditObjectBegin(TCodeGenBase& AObject,
                                      std::unique_ptr<TQVObjectEditorForm>& AForm) {
  const auto& factory = FindObjectEditorFormForClass(AObject.ClassType());
  // Built in a local first: if filling raises, AForm keeps what it held.
  std::unique_ptr<TQVObjectEditorForm> form = factory(*this);
  form->EditObjectBegin(AObject);  // an error frees the half-made form
  AForm = std::move(form);
}

void TQVObjectEditor::EditObjectEnd(std::unique_ptr<TQVObjectEditorForm>& AForm) {
  if (!AForm) return;
  // Emptying AForm before the input is accepted means the form is freed, and the caller left
  // without it, even when validation raises. A second call then returns at once.
  std::unique_ptr<TQVObjectEditorForm> form = std::move(AForm);
  form->EditObjectAcceptInput();
}

bool TQVObjectEditor::EditSubObject(TCodeGenBase& AObject) {
  // The nested edit makes its own copy of the part. During a modal edit AObject lies inside the
  // outer copy, so an OK here is still lost when the outer dialog is cancelled.
  std::unique_ptr<TQVObjectEditor> editor = FindObjectEditorForObject(AObject, this, fParent);
  return editor->EditObject(AObject);
}

TQVObjectEditorForm::TQVObjectEditorForm(TQVObjectEditor& Editor)
    : TQVComponent(&Editor), fParent(&Editor) {}

bool TQVObjectEditorForm::Execute() { return false; }

void TQVObjectEditorForm::ShowError(const std::string&) {}

bool TQVObjectEditorForm::EditObject(TCodeGenBase& AObject) {
  fObject = &AObject;
  ObjectToForm();
  bool accepted = Execute();
  // Covers an Execute that answers true without a passed CloseQuery(true); a failure here turns
  // the OK into a refusal.
  if (accepted && !fValidated) {
    try {
      fParent->AssertObject(*fObject);
    } catch (const std::exception& e) {
      ShowError(e.what());
      accepted = false;
    }
  }
  return accepted;
}

void TQVObjectEditorForm::EditObjectBegin(TCodeGenBase& AObject) {
  fObject = &AObject;
  ObjectToForm();
}

void TQVObjectEditorForm::EditObjectAcceptInput() {
  // Reset first, so an error in either of the next steps cannot leave an earlier pass standing.
  // Errors go to the caller here, not to ShowError.
  fValidated = false;
  FormToObject();
  fParent->AssertObject(*fObject);
  fValidated = true;
}

bool TQVObjectEditorForm::CloseQuery(bool WithOk) {
  fValidated = false;
  FormToObject();
  // Cancel skips the rules and leaves fValidated false.
  if (!WithOk) return true;
  try {
    fParent->AssertObject(*fObject);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
  fValidated = true;
  return true;
}
