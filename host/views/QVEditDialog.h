// The common part of the modal definition dialogs (options, query, column, template): OK and
// Cancel run the editor framework's close check, an error box shows a refused OK, and the
// desktop services they use (file and folder pickers, opening an address) go through hooks that
// the tests replace.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "QVObjectEditor.h"

class QAction;
class QKeySequence;
class QPushButton;
class QTableWidget;
class QUrl;

namespace QVDialogHooks {
/// The error box of a dialog (a critical message box with an OK button).
extern std::function<void(QWidget* Parent, const QString& Message)> ShowError;
/// An open-file dialog: Filter as Qt name filters, FileName the start (folder and file) and the
/// choice; false when cancelled.
extern std::function<bool(QWidget* Parent, const QString& Filter, QString& FileName)> OpenFile;
/// A folder-browse dialog titled Title starting at Folder; false when cancelled.
extern std::function<bool(QWidget* Parent, const QString& Title, QString& Folder)> BrowseFolder;
/// Opens an address with the desktop's default handler.
extern std::function<void(const QUrl& Url)> OpenUrl;
/// Puts the real dialogs back.
void Reset();
}  // namespace QVDialogHooks

/// A modal editor form on a copy: OK writes back through the framework's check only when valid.
class TQVEditDialog : public QDialog, public TQVObjectEditorForm {
  Q_OBJECT
 public:
  TQVEditDialog(TQVObjectEditor& Editor, const QString& ObjectName, const QString& Caption);

  bool Execute() override;
  void ShowError(const std::string& Message) override;

 public slots:
  void accept() override;
  void reject() override;

 protected:
  /// Adds the OK (default) and Cancel buttons at the bottom right of Layout's owner.
  QWidget* MakeButtons();
};

/// A read-only report list: grid lines, whole-row, single selection, no sorting, given columns
/// with their widths.
QTableWidget* QVMakeReportList(QWidget* Parent, const QString& ObjectName,
                               const QList<QPair<QString, int>>& Columns);
/// Appends a row of Texts to List remembering Index (the element's place in its bag).
void QVAppendReportRow(QTableWidget* List, const QStringList& Texts, int Index);
/// The bag index of the selected row, or -1.
int QVSelectedBagIndex(QTableWidget* List);
/// Selects row Row (clamped) when the list has rows.
void QVSelectReportRow(QTableWidget* List, int Row);
/// An action of a list: its shortcut works while the list (Scope) has the focus.
QAction* QVMakeListAction(QWidget* Scope, const char* Name, const QString& Caption,
                          const QKeySequence& Key = {});
/// A push button that triggers Action and follows its enabled state.
QPushButton* QVMakeActionButton(QWidget* Parent, QAction* Action);
