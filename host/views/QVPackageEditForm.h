// The package "dialog": an open-file dialog for a package library; the chosen path becomes the
// entry's LibraryPath and the package rules then load it and take its identity.
#pragma once

#include <string>

#include "QVObjectEditor.h"

/// The file filter of package libraries.
inline constexpr const char* cPackageFilter = "Morvane Packages (*.MLP)|*.MLP";

class TQVPackageEditForm : public TQVObjectEditorForm {
 public:
  explicit TQVPackageEditForm(TQVObjectEditor& Editor) : TQVObjectEditorForm(Editor) {}

  /// The open-file dialog (starting at the entry's file when it exists); true when a file was
  /// chosen.
  bool Execute() override;
  void ObjectToForm() override;
  void FormToObject() override;
  void ShowError(const std::string& Message) override;

 private:
  std::string fFileName;
};
