// The "Workspace Properties" dialog: the workspace's name and description, edited on a copy.
#pragma once

#include <QDialog>

#include "QVObjectEditor.h"

class QLineEdit;
class QPlainTextEdit;

// QDialog has to stay the first base, because moc requires the QObject side to come first. The
// editor reaches the dialog through the second base.
class TQVWorkspaceEditForm : public QDialog, public TQVObjectEditorForm {
  Q_OBJECT
 public:
  explicit TQVWorkspaceEditForm(TQVObjectEditor& Editor, QWidget* Parent = nullptr);

  bool Execute() override;
  void ObjectToForm() override;
  void FormToObject() override;
  void ShowError(const std::string& Message) override;

  QLineEdit* NameEdit() const { return fName; }
  QPlainTextEdit* DescriptionEdit() const { return fDescription; }

 public slots:
  void accept() override;
  void reject() override;

 private:
  // Both fields are children of the dialog, so Qt deletes them with it.
  QLineEdit* fName;
  QPlainTextEdit* fDescription;
};
