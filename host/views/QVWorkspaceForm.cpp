#include "QVWorkspaceForm.h"

TQVWorkspaceForm::TQVWorkspaceForm(QWidget* Parent) : QMainWindow(Parent) {
  setObjectName("WorkspaceForm");
  setWindowTitle("codeMorvane - [none]");
  resize(580, 480);
}
