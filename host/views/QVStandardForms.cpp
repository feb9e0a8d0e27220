// The table of editor forms: one row per document class with a form. A view of a project part
// plugs in by adding its row here (it replaces the placeholder of its class).
#include "QVStandardForms.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "QVColumnForm.h"
#include "QVObjectEditor.h"
#include "QVObjectSchema.h"
#include "QVOptionsForm.h"
#include "QVPackageEditForm.h"
#include "QVQueryForm.h"
#include "QVTemplateForm.h"
#include "QVWorkspaceEditForm.h"

namespace {

/// Stands in for a project view that is not built yet: names what it edits.
class TQVPlaceholderForm : public QWidget, public TQVObjectEditorForm {
 public:
  TQVPlaceholderForm(TQVObjectEditor& Editor, const QString& Caption)
      : TQVObjectEditorForm(Editor) {
    setObjectName("PlaceholderForm");
    auto* label = new QLabel(Caption, this);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    (new QVBoxLayout(this))->addWidget(label);
  }
  void ObjectToForm() override {}
  void FormToObject() override {}
};

template <class TForm>
TQVObjectEditorFormFactory form() {
  return [](TQVObjectEditor& Editor) { return std::make_unique<TForm>(Editor); };
}

TQVObjectEditorFormFactory placeholder(const char* Caption) {
  return [Caption](TQVObjectEditor& Editor) {
    return std::make_unique<TQVPlaceholderForm>(Editor, Caption);
  };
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
  QVRegisterObjectEditorForm(TAWorkspace_AProjects_AProject::ClassInfo(),
                             placeholder("Project options"));
  QVRegisterObjectEditorForm(TAWorkspace_AProjects_AProject_AFiles::ClassInfo(),
                             placeholder("Files"));
  QVRegisterObjectEditorForm(TAWorkspace_AProjects_AProject_AHits::ClassInfo(),
                             placeholder("Hits"));
  QVRegisterObjectEditorForm(TAWorkspace_AProjects_AProject_AErrors::ClassInfo(),
                             placeholder("Errors"));
}
