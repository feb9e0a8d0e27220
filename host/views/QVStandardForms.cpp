// The table of editor forms: one row per document class with a form; the project views register
// their own rows.
#include "QVStandardForms.h"

#include "QVColumnForm.h"
#include "QVObjectEditor.h"
#include "QVObjectSchema.h"
#include "QVOptionsForm.h"
#include "QVPackageEditForm.h"
#include "QVProjectViews.h"
#include "QVQueryForm.h"
#include "QVTemplateForm.h"
#include "QVWorkspaceEditForm.h"

namespace {

template <class TForm>
TQVObjectEditorFormFactory form() {
  return [](TQVObjectEditor& Editor) { return std::make_unique<TForm>(Editor); };
}

}  // namespace

void QVRegisterStandardForms() {
  QVRegisterObjectEditorForm(TAWorkspace_AWorkspace::ClassInfo(), form<TQVWorkspaceEditForm>());
  QVRegisterObjectEditorForm(TAOptions::ClassInfo(), form<TQVOptionsForm>());
  QVRegisterObjectEditorForm(TAOptions_APackages_APackage::ClassInfo(), form<TQVPackageEditForm>());
  QVRegisterObjectEditorForm(TAOptions_ATmpls_ATmpl::ClassInfo(), form<TQVTmplsEditForm>());
  QVRegisterObjectEditorForm(TAOptions_AQueries_AQuery::ClassInfo(), form<TQVEditQueryForm>());
  QVRegisterObjectEditorForm(TAOptions_AQueries_AQuery_AColumns_AColumn::ClassInfo(),
                             form<TQVEditSelectForm>());
  QVRegisterProjectViews();
  QVRegisterTextViewer();
}
