/*
 * Builds the dialog for a processing template and moves its text between the widgets and the
 * edited object. ObjectToForm fills the three fields from the object and FormToObject writes them
 * all back, with UTF-8 strings on the object's side.
 */
#include "QVTemplateForm.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "QVObjectSchema.h"

TQVTmplsEditForm::TQVTmplsEditForm(TQVObjectEditor& Editor)
    : TQVEditDialog(Editor, "TmplsEditForm", "Template Properties") {
  fName = new QLineEdit(this);
  fName->setObjectName("Name");
  fDescription = new QPlainTextEdit(this);
  fDescription->setObjectName("Description");
  fDescription->setMaximumHeight(80);
  fBody = new QPlainTextEdit(this);
  fBody->setObjectName("TransformBody");
  fBody->setMinimumHeight(148);
  // Lines of the XSL body are not wrapped, so long ones need the horizontal bar. Both bars stay
  // on, which keeps the text area the same size while typing.
  fBody->setLineWrapMode(QPlainTextEdit::NoWrap);
  fBody->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  fBody->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  fBody->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* fields = new QFormLayout;
  fields->setLabelAlignment(Qt::AlignRight);
  fields->addRow("Name", fName);
  fields->addRow("Description", fDescription);
  fields->addRow("XSL Transformation Body", fBody);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(MakeButtons());
  resize(560, 400);
}

void TQVTmplsEditForm::ObjectToForm() {
  // The cast is unchecked: this dialog must only be given a template object.
  auto* t = static_cast<TAOptions_ATmpls_ATmpl*>(Object());
  fName->setText(QString::fromUtf8(t->GetName()));
  fDescription->setPlainText(QString::fromUtf8(t->GetDescription()));
  fBody->setPlainText(QString::fromUtf8(t->GetTransformBody()));
}

void TQVTmplsEditForm::FormToObject() {
  auto* t = static_cast<TAOptions_ATmpls_ATmpl*>(Object());
  t->SetName(fName->text().toStdString());
  t->SetDescription(fDescription->toPlainText().toStdString());
  // toPlainText separates lines with a single LF, whatever breaks the loaded text had.
  t->SetTransformBody(fBody->toPlainText().toStdString());
}
