/*
 * Builds the dialog for a workspace's name and description and copies both between its fields and
 * the edited object. Execute() runs it modally and returns true only when it was accepted. OK
 * first needs the consent of CloseQuery(true), so a refusal keeps the dialog open; Cancel calls
 * CloseQuery(false) and closes whatever it answers. Text is UTF-8 in the object and QString in the
 * fields.
 */
#include "QVWorkspaceEditForm.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "QVCommand.h"
#include "QVObjectSchema.h"

TQVWorkspaceEditForm::TQVWorkspaceEditForm(TQVObjectEditor& Editor, QWidget* Parent)
    : QDialog(Parent ? Parent : QApplication::activeWindow()), TQVObjectEditorForm(Editor) {
  setObjectName("WorkspaceEditForm");
  setWindowTitle("Workspace Properties");
  fName = new QLineEdit(this);
  fName->setObjectName("Name");
  fDescription = new QPlainTextEdit(this);
  fDescription->setObjectName("Description");
  auto* fields = new QFormLayout;
  fields->setLabelAlignment(Qt::AlignRight);
  fields->addRow("Name", fName);
  fields->addRow("Description", fDescription);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &TQVWorkspaceEditForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TQVWorkspaceEditForm::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(buttons);
  resize(400, 220);
}

bool TQVWorkspaceEditForm::Execute() { return exec() == QDialog::Accepted; }

void TQVWorkspaceEditForm::ObjectToForm() {
  // The cast is unchecked, so the editor given to the constructor must hold this type of object;
  // FormToObject relies on the same.
  auto* w = static_cast<TAWorkspace_AWorkspace*>(Object());
  fName->setText(QString::fromUtf8(w->GetName()));
  fDescription->setPlainText(QString::fromUtf8(w->GetDescription()));
}

void TQVWorkspaceEditForm::FormToObject() {
  auto* w = static_cast<TAWorkspace_AWorkspace*>(Object());
  w->SetName(fName->text().toStdString());
  w->SetDescription(fDescription->toPlainText().toStdString());
}

void TQVWorkspaceEditForm::ShowError(const std::string& Message) {
  QMessageBox::critical(this, cQVBoxCaption, QString::fromUtf8(Message));
}

void TQVWorkspaceEditForm::accept() {
  if (CloseQuery(true)) QDialog::accept();
}

// QDialog also calls reject() for Esc and for the window's close button, so those end the edit in
// the same way as Cancel.
void TQVWorkspaceEditForm::reject() {
  CloseQuery(false);
  QDialog::reject();
}
