// The "Template Properties" dialog: a processing template's name, description and XSL body.
#pragma once

#include "QVEditDialog.h"

class QLineEdit;
class QPlainTextEdit;

class TQVTmplsEditForm : public TQVEditDialog {
  Q_OBJECT
 public:
  explicit TQVTmplsEditForm(TQVObjectEditor& Editor);

  void ObjectToForm() override;
  void FormToObject() override;

  QLineEdit* NameEdit() const { return fName; }
  QPlainTextEdit* DescriptionEdit() const { return fDescription; }
  QPlainTextEdit* BodyEdit() const { return fBody; }

 private:
  QLineEdit* fName;
  QPlainTextEdit* fDescription;
  QPlainTextEdit* fBody;
};
