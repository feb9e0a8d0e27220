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

// Pairs the ClassInfo of each document class with a factory for its form, so no form object is
// passed here. A new document class with a form needs a row of its own and the header of its form,
// because the factory is a template on the form class.
void QVRegisterStandardForms() {
  QVRegisterObjectEditorForm(TAWorkspace_AWorkspace::ClassInfo(),
                             QVEditorFormFactory<TQVWorkspaceEditForm>());
  QVRegisterObjectEditorForm(TAOptions::ClassInfo(), QVEditorFormFactory<TQVOptionsForm>());
  QVRegisterObjectEditorForm(TAOptions_APackages_APackage::ClassInfo(),
                             QVEditorFormFactory<TQVPackageEditForm>());
  QVRegisterObjectEditorForm(TAOptions_ATmpls_ATmpl::ClassInfo(),
                             QVEditorFormFactory<TQVTmplsEditForm>());
  QVRegisterObjectEditorForm(TAOptions_AQueries_AQuery::ClassInfo(),
                             QVEditorFormFactory<TQVEditQueryForm>());
  QVRegisterObjectEditorForm(TAOptions_AQueries_AQuery_AColumns_AColumn::ClassInfo(),
                             QVEditorFormFactory<TQVEditSelectForm>());
  // These two calls take no class or factory; what they register is settled in their own code.
  QVRegisterProjectViews();
  QVRegisterTextViewer();
}
