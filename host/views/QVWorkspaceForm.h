// The main window: the workspace tree on the left, the editor of the selected entry on the right
// and the application event log below.
#pragma once

#include <QMainWindow>

class TQVWorkspaceForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TQVWorkspaceForm(QWidget* Parent = nullptr);
};
