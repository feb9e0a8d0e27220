/*
 * Edits the name and the expression of one column through two line edits. ObjectToForm and
 * FormToObject copy the same two fields in opposite directions, so a new field has to be added to
 * both.
 */
#include "QVColumnForm.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "QVObjectSchema.h"

TQVEditSelectForm::TQVEditSelectForm(TQVObjectEditor& Editor)
    : TQVEditDialog(Editor, "EditSelectForm", "Column Properties") {
  fName = new QLineEdit(this);
  fName->setObjectName("Name");
  fWhat = new QLineEdit(this);
  fWhat->setObjectName("What");
  auto* fields = new QFormLayout;
  fields->setLabelAlignment(Qt::AlignRight);
  fields->addRow("Name", fName);
  fields->addRow("What", fWhat);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addStretch();
  layout->addWidget(MakeButtons());
  resize(460, 130);
}

void TQVEditSelectForm::ObjectToForm() {
  // The cast is unchecked: the editor given to the constructor must hold a column object.
  auto* c = static_cast<TAOptions_AQueries_AQuery_AColumns_AColumn*>(Object());
  fName->setText(QString::fromUtf8(c->GetName()));
  fWhat->setText(QString::fromUtf8(c->GetWhat()));
}

void TQVEditSelectForm::FormToObject() {
  auto* c = static_cast<TAOptions_AQueries_AQuery_AColumns_AColumn*>(Object());
  c->SetName(fName->text().toStdString());
  c->SetWhat(fWhat->text().toStdString());
}
