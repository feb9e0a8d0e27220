// The object editor framework: every editable document object is edited by an editor (which
// validates it with the rules of its class) and an editor form (which shows its properties and
// writes them back). A form class is chosen from the object's exact class through the form
// registry below, which the GUI fills at start-up.
//
// How a view plugs in (see host/views/QVStandardForms.cpp):
//   1. derive the form from QWidget (embedded) or QDialog (modal) and TQVObjectEditorForm,
//      implement ObjectToForm / FormToObject (and Execute for a modal one);
//   2. register a factory for the document class it edits:
//        QVRegisterObjectEditorForm(TAWorkspace_AProjects_AProject_AHits::ClassInfo(),
//                                   QVEditorFormFactory<TQVHitsEditForm>());
//   The project model then creates one form per tree entry (EditObjectBegin), puts it into the
//   main window's view pane and shows it when its entry is selected; a modal edit (EditObject)
//   runs on a copy and writes back only on OK. A form sends its commands (Run, view a file) with
//   QVSendMessage(this, ...): they travel form -> editor -> project model -> ... -> hub.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "CodeGenTypes.h"
#include "QVBusinessRules.h"
#include "QVMessages.h"

class TQVObjectEditorForm;

/// Edits one document object; validates it with the rules of its class.
class TQVObjectEditor : public TQVComponent, public TCodeGenBaseEditor {
 public:
  /// Parent: the editor on whose behalf this one edits a sub-object, or null. Rules: the
  /// validation (the rules of the edited class when null).
  TQVObjectEditor(TQVComponent* Owner, TQVObjectEditor* Parent,
                  std::unique_ptr<TQVObjectRules> Rules = nullptr);
  ~TQVObjectEditor() override;

  TQVObjectEditor* Parent() const { return fParent; }

  /// Modal edit on a copy: true if the dialog ended with OK and the copy was written back.
  /// Cancel leaves the object and the dirty flags of it and its owners as they were.
  bool EditObject(TCodeGenBase& AObject) override;
  /// Starts a live edit: creates the form, fills it from AObject and hands it to the caller.
  void EditObjectBegin(TCodeGenBase& AObject, std::unique_ptr<TQVObjectEditorForm>& AForm);
  /// Ends a live edit: writes the form back, validates, and frees the form (also on error).
  void EditObjectEnd(std::unique_ptr<TQVObjectEditorForm>& AForm);
  /// Modal edit of a part of the object being edited, with that part's own editor and form.
  bool EditSubObject(TCodeGenBase& AObject);
  /// Raises with the rule's message when AObject is not acceptable.
  virtual void AssertObject(TCodeGenBase& AObject);

 private:
  TQVObjectEditor* fParent;
  std::unique_ptr<TQVObjectRules> fRules;
};

/// The form side of an edit. A concrete form is also a widget of the GUI.
class TQVObjectEditorForm : public TQVComponent {
 public:
  /// Editor: the editor that creates the form; it is the form's owner in the chain.
  explicit TQVObjectEditorForm(TQVObjectEditor& Editor);
  ~TQVObjectEditorForm() override = default;

  TQVObjectEditor& Editor() const { return *fParent; }
  TCodeGenBase* Object() const { return fObject; }
  bool Validated() const { return fValidated; }

  /// Shows the form modally; true if it closed with OK. Forms that are only embedded keep this.
  virtual bool Execute();
  /// Fills the controls from Object().
  virtual void ObjectToForm() = 0;
  /// Writes the controls into Object().
  virtual void FormToObject() = 0;
  /// The error box (OK button) of a refused OK.
  virtual void ShowError(const std::string& Message);

  /// The modal steps: fill from AObject, run Execute, validate once more when needed. True if
  /// the dialog was accepted.
  bool EditObject(TCodeGenBase& AObject);
  /// The live steps.
  void EditObjectBegin(TCodeGenBase& AObject);
  void EditObjectAcceptInput();
  /// The close-request check a modal form runs before it closes: always writes the controls back
  /// into the copy; with OK validates and answers false (stay open, the error shown) on failure.
  bool CloseQuery(bool WithOk);
  /// Forwards to the editor (a query form edits its columns this way).
  bool EditSubObject(TCodeGenBase& AObject) { return fParent->EditSubObject(AObject); }

 private:
  TQVObjectEditor* fParent;
  bool fValidated = false;
  TCodeGenBase* fObject = nullptr;
};

using TQVObjectEditorFormFactory =
    std::function<std::unique_ptr<TQVObjectEditorForm>(TQVObjectEditor& Editor)>;

/// The factory of a form class whose constructor takes the editor alone.
template <class TForm>
TQVObjectEditorFormFactory QVEditorFormFactory() {
  return [](TQVObjectEditor& Editor) { return std::make_unique<TForm>(Editor); };
}

/// Registers the form class of a document class (exact class; a later registration replaces).
void QVRegisterObjectEditorForm(const TCodeGenClass& AClass, TQVObjectEditorFormFactory Factory);
/// Forgets every registration (tests).
void QVClearObjectEditorForms();
/// The form factory of AClass; raises "Unable to find object editor form for class (Name)."
const TQVObjectEditorFormFactory& FindObjectEditorFormForClass(const TCodeGenClass& AClass);
/// A new editor for AObject's class (its rules), owned by the caller.
std::unique_ptr<TQVObjectEditor> FindObjectEditorForObject(TCodeGenBase& AObject,
                                                           TQVComponent* Owner,
                                                           TQVObjectEditor* Parent = nullptr);
