/*
 * Maps a command's end to a bool: true on return, false on a caught exception, whose text is shown
 * unless its kind is Cancelled.
 */
#include "QVCommand.h"

#include <QMessageBox>
#include <exception>

#include "QVErrors.h"

bool QVRunCommand(QWidget* Parent, const std::function<void()>& Command) {
  QString message;
  try {
    Command();
    return true;
  } catch (const EQVError& e) {
    if (e.Kind() == TQVErrorKind::Cancelled) return false;
    message = QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  }
  QMessageBox::critical(Parent, cQVBoxCaption, message);
  return false;
}
