/*
 * Connects the hub, which asks for windows and prompts through interfaces, to Qt widgets and runs
 * the program from start to end. QVGuiMain creates the Qt application first, then the toolkit and
 * the hub, initializes the hub, prepares the workbench, runs the message loop and finalizes. The
 * main window is created through the toolkit, which keeps a plain pointer to it for later use.
 */
#include "QVGuiApp.h"

#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <clocale>
#include <exception>

#include "QVAboutForm.h"
#include "QVCommand.h"
#include "QVOptionsFile.h"
#include "QVSetup.h"
#include "QVStandardForms.h"
#include "QVUtility.h"
#include "QVWaitWindow.h"
#include "QVWorkspaceForm.h"

QStringList QVQtFileFilters(const std::string& Filter) {
  QStringList parts = QString::fromUtf8(Filter).split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      // Each pattern is listed in lower and upper case, since file names differ by case: "Pascal
      // (*.pas)|*.pas" gives "Pascal (*.pas *.PAS)". A pattern without letters, such as "*", is
      // listed once.
      for (const QString& variant : {p.toLower(), p.toUpper()})
        if (!patterns.contains(variant)) patterns << variant;
    }
    QString label = parts[i];
    int open = label.indexOf(" (");
    // The patterns are appended afresh below, so a list already in the label is cut off first.
    if (open >= 0) label.truncate(open);
    filters << QString("%1 (%2)").arg(label, patterns.join(' '));
  }
  return filters;
}

static QWidget* dialogParent() { return QApplication::activeWindow(); }

bool TQVQtPrompts::OpenFileName(const std::string& Filter, std::string& FileName) {
  QString name = QFileDialog::getOpenFileName(dialogParent(), "Open", QString(),
                                              QVQtFileFilters(Filter).join(";;"));
  if (name.isEmpty()) return false;
  // The caller gets the name in the file system's encoding; on cancel FileName keeps its old
  // value.
  FileName = QFile::encodeName(name).toStdString();
  return true;
}

bool TQVQtPrompts::SaveFileName(const std::string& Filter, std::string& FileName) {
  QString name = QFileDialog::getSaveFileName(dialogParent(), "Save As", QString(),
                                              QVQtFileFilters(Filter).join(";;"));
  if (name.isEmpty()) return false;
  FileName = QFile::encodeName(name).toStdString();
  return true;
}

TQVAnswer TQVQtPrompts::AskYesNoCancel(const std::string& Message) {
  switch (QMessageBox::question(dialogParent(), cQVBoxCaption, QString::fromUtf8(Message),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                QMessageBox::Yes)) {
    case QMessageBox::Yes:
      return TQVAnswer::Yes;
    case QMessageBox::No:
      return TQVAnswer::No;
    // Closing the box without choosing a button also counts as Cancel.
    default:
      return TQVAnswer::Cancel;
  }
}

bool TQVQtPrompts::Confirm(const std::string& Message) {
  return QMessageBox::question(dialogParent(), cQVBoxCaption, QString::fromUtf8(Message),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TQVQtPrompts::ShowError(const std::string& Message) {
  QMessageBox::critical(dialogParent(), cQVBoxCaption, QString::fromUtf8(Message));
}

TQVQtToolkit::TQVQtToolkit() : fPrompts(&fQtPrompts) {}

std::unique_ptr<IQVWorkspaceForm> TQVQtToolkit::CreateMainWindow(TQVComponent* Owner) {
  auto form = std::make_unique<TQVWorkspaceForm>(Owner);
  // A plain pointer beside the caller's ownership: it is valid only as long as the returned form
  // lives.
  fMain = form.get();
  return form;
}

std::unique_ptr<IQVProgressWindow> TQVQtToolkit::CreateProgressWindow(IQVWorkspaceForm& Main) {
  // The workspace interface is not itself a widget, so the cast goes through the actual object to
  // find the parent.
  return std::make_unique<TQVWaitWindow>(dynamic_cast<QWidget*>(&Main));
}

void TQVQtToolkit::RunMessageLoop() { QApplication::exec(); }

void TQVQtToolkit::QuitMessageLoop() {
  fQuitAsked = true;
  QApplication::quit();
}

void TQVQtToolkit::ShowAbout() { QVExecuteAbout(fMain ? fMain : dialogParent()); }

std::string QVOptionsFolder() {
  std::string file = QVOptionsFileLocation();
  std::string folder = file.substr(0, file.rfind('/') + 1);
  // The configuration folder of a program that cannot write beside itself may not exist yet.
  for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
    ::mkdir(folder.substr(0, at).c_str(), 0700);
  return folder;
}

void QVStartWorkbench(TQVGuiHub& Hub, TQVQtToolkit& Toolkit, const QStringList& Arguments,
                      const std::string& ProgramFolder) {
  // Options without any package mean there is nothing to work with yet, so defaults are set up.
  // Failures are only logged and the start goes on.
  if (Hub.Options()->GetAPackages()->Count() == 0) {
    TQVSetupReport report = QVSetupOptions(*Hub.Options(), ProgramFolder);
    for (const std::string& failure : report.Failures)
      QVSendMessageText(Hub.Workspace(), QVM_EXE_LOGEVENT, failure);
  }
  TQVWorkspaceForm* form = Toolkit.MainWindow();
  // Needs the main window and the options, so the hub must have been initialized before. The
  // layout is restored before any workspace is opened.
  form->restoreLayout(*Hub.Options()->GetAInterface());
  for (const QString& arg : Arguments)
    if (!arg.startsWith('-')) form->openWorkspaceFile(arg);
}

int QVGuiMain(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt takes the user's locale for everything; numbers stay "C" so that libxml2 and the
  // stylesheets write 4.5, not 4,5.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("codeMorvane");
  QVRegisterStandardForms();

  TQVQtToolkit toolkit;
  int status = 0;
  {
    TQVGuiHub hub(toolkit);
    hub.SetOptionsFolder(QVOptionsFolder());
    try {
      hub.Initialize();
      QVStartWorkbench(hub, toolkit, QApplication::arguments().mid(1), QVGetProgramFolder());
      hub.Run();
      // Reached only when the run ended without an error, and placed before Finalize while the
      // hub's options can still take the layout.
      toolkit.MainWindow()->storeLayout(*hub.Options()->GetAInterface());
    } catch (const std::exception& e) {
      QMessageBox::critical(nullptr, cQVBoxCaption, QString::fromUtf8(e.what()));
      status = 1;
    }
    // Set before Finalize, so code that runs during the shutdown can tell that the program is
    // ending.
    gQVApplicationTerminating = true;
    // Finalize has its own try and runs after a failed start or run as well; an error in either
    // part makes the exit status 1.
    try {
      hub.Finalize();
    } catch (const std::exception& e) {
      QMessageBox::critical(nullptr, cQVBoxCaption, QString::fromUtf8(e.what()));
      status = 1;
    }
  }
  return status;
}
