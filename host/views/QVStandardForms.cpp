// The table of editor forms: one row per document class with a form; the project views register
// their own rows.
#include "QVStandardForms.h"

#include "QVObjectEditor.h"
#include "QVObjectSchema.h"
#include "QVProjectViews.h"
#include "QVWorkspaceEditForm.h"

namespace {

template <class TForm>
TQVObjectEditorFormFactory form() {
  return [](TQVObjectEditor& Editor) { return std::make_unique<TForm>(Editor); };
}

}  // namespace

void QVRegisterStandardForms() {
  QVRegisterObjectEditorForm(TAWorkspace_AWorkspace::ClassInfo(), form<TQVWorkspaceEditForm>());
  QVRegisterProjectViews();
  QVRegisterTextViewer();
}
