#include "QVGuiApp.h"

#include <QApplication>

#include "QVWorkspaceForm.h"

int QVGuiMain(int argc, char** argv) {
  QApplication app(argc, argv);
  TQVWorkspaceForm form;
  form.show();
  return app.exec();
}
