/*
 * Lets the user pick a package library and stores its path in the entry. ObjectToForm fetches the
 * stored path, Execute offers it to the file dialog, and FormToObject writes the choice back; a
 * cancelled dialog changes neither path nor entry.
 */
#include "QVPackageEditForm.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include "QVEditDialog.h"
#include "QVGuiApp.h"
#include "QVObjectSchema.h"

bool TQVPackageEditForm::Execute() {
  // Decoded here and encoded again below, so paths outside ASCII survive.
  QString name = QFile::decodeName(QByteArray::fromStdString(fFileName));
  // Start in the folder of a file the entry names already, with that file chosen.
  if (name.isEmpty() || !QFileInfo(name).isFile()) name.clear();
  if (!QVDialogHooks::OpenFile(QApplication::activeWindow(),
                               QVQtFileFilters(cPackageFilter).join(";;"), name))
    return false;
  fFileName = QFile::encodeName(name).toStdString();
  FormToObject();
  return true;
}

void TQVPackageEditForm::ObjectToForm() {
  fFileName = static_cast<TAOptions_APackages_APackage*>(Object())->GetLibraryPath();
}

void TQVPackageEditForm::FormToObject() {
  static_cast<TAOptions_APackages_APackage*>(Object())->SetLibraryPath(fFileName);
}

void TQVPackageEditForm::ShowError(const std::string& Message) {
  QVDialogHooks::ShowError(QApplication::activeWindow(), QString::fromUtf8(Message));
}
