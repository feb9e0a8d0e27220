// The "Column Properties" dialog: one output column of a query (its name and XPath expression).
#pragma once

#include "QVEditDialog.h"

class QLineEdit;

class TQVEditSelectForm : public TQVEditDialog {
  Q_OBJECT
 public:
  explicit TQVEditSelectForm(TQVObjectEditor& Editor);

  void ObjectToForm() override;
  void FormToObject() override;

  QLineEdit* NameEdit() const { return fName; }
  QLineEdit* WhatEdit() const { return fWhat; }

 private:
  QLineEdit* fName;
  QLineEdit* fWhat;
};
