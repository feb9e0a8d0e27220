// The program `morvane`: the Qt side of the hub's toolkit (windows, message loop, prompts) and
// the body of main().
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "QVGuiHub.h"

class TQVWorkspaceForm;

/// The prompts of a running program: file dialogs and message boxes.
class TQVQtPrompts : public IQVPrompts {
 public:
  bool OpenFileName(const std::string& Filter, std::string& FileName) override;
  bool SaveFileName(const std::string& Filter, std::string& FileName) override;
  TQVAnswer AskYesNoCancel(const std::string& Message) override;
  bool Confirm(const std::string& Message) override;
  void ShowError(const std::string& Message) override;
};

/// The GUI toolkit of the hub made of Qt. The prompts can be replaced (tests answer them).
class TQVQtToolkit : public IQVGuiToolkitWithProgress {
 public:
  TQVQtToolkit();
  /// Prompts: where the questions go from now on (not owned; null: the real dialogs).
  void SetPrompts(IQVPrompts* Prompts) { fPrompts = Prompts ? Prompts : &fQtPrompts; }
  TQVWorkspaceForm* MainWindow() const { return fMain; }

  bool OpenFileName(const std::string& Filter, std::string& FileName) override {
    return fPrompts->OpenFileName(Filter, FileName);
  }
  bool SaveFileName(const std::string& Filter, std::string& FileName) override {
    return fPrompts->SaveFileName(Filter, FileName);
  }
  TQVAnswer AskYesNoCancel(const std::string& Message) override {
    return fPrompts->AskYesNoCancel(Message);
  }
  bool Confirm(const std::string& Message) override { return fPrompts->Confirm(Message); }
  void ShowError(const std::string& Message) override { fPrompts->ShowError(Message); }

  std::unique_ptr<IQVWorkspaceForm> CreateMainWindow(TQVComponent* Owner) override;
  std::unique_ptr<IQVProgressWindow> CreateProgressWindow(IQVWorkspaceForm& Main) override;
  void RunMessageLoop() override;
  void QuitMessageLoop() override;
  void ShowAbout() override;
  /// True once QuitMessageLoop ran (tests run no loop).
  bool QuitAsked() const { return fQuitAsked; }

 private:
  TQVQtPrompts fQtPrompts;
  IQVPrompts* fPrompts;
  TQVWorkspaceForm* fMain = nullptr;
  bool fQuitAsked = false;
};

/// A filter "Label (*.x)|*.X|..." as Qt name filters; each pattern matches either letter case.
QStringList QVQtFileFilters(const std::string& Filter);

/// The folder of the options file by the location rule, created when missing, with a "/".
std::string QVOptionsFolder();

/// After the hub's start-up: on a first start (no package installed) registers the packages of
/// ProgramFolder with their starter queries, puts the window where it was, and opens the
/// workspaces named in Arguments (the command line without the program).
void QVStartWorkbench(TQVGuiHub& Hub, TQVQtToolkit& Toolkit, const QStringList& Arguments,
                      const std::string& ProgramFolder);

/// The body of main(); answers the process exit status.
int QVGuiMain(int argc, char** argv);
