/*
 * Gives the edit dialogs their common closing behaviour and their list helpers. Messages, file
 * choices and links go through replaceable global hooks, so a test can stand in for the system
 * dialogs. OK and Cancel both pass through CloseQuery, but only OK can be held back by its answer.
 * The list helpers share one convention: each filled cell carries its row's index under
 * Qt::UserRole, written on append and read back from the selection.
 */
#include "QVEditDialog.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>

#include "QVCommand.h"

namespace QVDialogHooks {

std::function<void(QWidget*, const QString&)> ShowError;
std::function<bool(QWidget*, const QString&, QString&)> OpenFile;
std::function<bool(QWidget*, const QString&, QString&)> BrowseFolder;
std::function<void(const QUrl&)> OpenUrl;

void Reset() {
  ShowError = [](QWidget* Parent, const QString& Message) {
    QMessageBox::critical(Parent, cQVBoxCaption, Message);
  };
  OpenFile = [](QWidget* Parent, const QString& Filter, QString& FileName) {
    // FileName is both the starting point and the result. A cancelled dialog returns an empty
    // string, and FileName then keeps its old value.
    QString name = QFileDialog::getOpenFileName(Parent, "Open", FileName, Filter);
    if (name.isEmpty()) return false;
    FileName = name;
    return true;
  };
  BrowseFolder = [](QWidget* Parent, const QString& Title, QString& Folder) {
    QString name = QFileDialog::getExistingDirectory(Parent, Title, Folder);
    if (name.isEmpty()) return false;
    Folder = name;
    return true;
  };
  OpenUrl = [](const QUrl& Url) { QDesktopServices::openUrl(Url); };
}

namespace {
// Installs the default hooks during static initialisation. It must stay below the four hook
// variables: globals in one source file are initialised in order, and Reset assigns to them.
const bool gReady = (Reset(), true);
}

}  // namespace QVDialogHooks

TQVEditDialog::TQVEditDialog(TQVObjectEditor& Editor, const QString& ObjectName,
                             const QString& Caption)
    : QDialog(QApplication::activeWindow()), TQVObjectEditorForm(Editor) {
  setObjectName(ObjectName);
  setWindowTitle(Caption);
}

bool TQVEditDialog::Execute() { return exec() == QDialog::Accepted; }

void TQVEditDialog::ShowError(const std::string& Message) {
  QVDialogHooks::ShowError(this, QString::fromUtf8(Message));
}

// When CloseQuery answers false the dialog stays open with its fields as they are.
void TQVEditDialog::accept() {
  if (CloseQuery(true)) QDialog::accept();
}

// The answer is ignored, so cancelling closes the dialog in either case. QDialog also routes
// Escape and the window's close button here.
void TQVEditDialog::reject() {
  CloseQuery(false);
  QDialog::reject();
}

QWidget* TQVEditDialog::MakeButtons() {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &TQVEditDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TQVEditDialog::reject);
  return buttons;
}

QTableWidget* QVMakeReportList(QWidget* Parent, const QString& ObjectName,
                               const QList<QPair<QString, int>>& Columns) {
  auto* list = new QTableWidget(0, static_cast<int>(Columns.size()), Parent);
  list->setObjectName(ObjectName);
  QStringList captions;
  for (int i = 0; i < Columns.size(); ++i) {
    captions << Columns[i].first;
    list->setColumnWidth(i, Columns[i].second);
  }
  list->setHorizontalHeaderLabels(captions);
  // The last column fills the remaining width, so the width given for it in Columns has no lasting
  // effect.
  list->horizontalHeader()->setStretchLastSection(true);
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->horizontalHeader()->setHighlightSections(false);
  list->verticalHeader()->hide();
  list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
  list->setShowGrid(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // With sorting on, setting a cell could move its row at once, and the following cells of that
  // row would land in another one.
  list->setSortingEnabled(false);
  list->setWordWrap(false);
  return list;
}

// Surplus texts are dropped, and columns without a text get no item. Index is stored in each item
// made, so whichever one is selected can identify the row.
void QVAppendReportRow(QTableWidget* List, const QStringList& Texts, int Index) {
  const int row = List->rowCount();
  List->insertRow(row);
  for (int c = 0; c < Texts.size() && c < List->columnCount(); ++c) {
    auto* item = new QTableWidgetItem(Texts[c]);
    item->setData(Qt::UserRole, Index);
    List->setItem(row, c, item);
  }
}

// Returns the index stored on append, which need not equal the row number, or -1 when nothing is
// selected.
int QVSelectedBagIndex(QTableWidget* List) {
  const QList<QTableWidgetItem*> items = List->selectedItems();
  if (items.isEmpty()) return -1;
  return items.first()->data(Qt::UserRole).toInt();
}

void QVSelectReportRow(QTableWidget* List, int Row) {
  // An empty list would give std::clamp an upper bound of -1 below its lower bound of 0, which is
  // undefined.
  if (List->rowCount() == 0) return;
  // With 5 rows, a Row of 5 becomes 4 and -1 becomes 0, so a position left over from a deleted
  // last row still selects a neighbour.
  Row = std::clamp(Row, 0, List->rowCount() - 1);
  List->setCurrentCell(Row, 0);
  List->selectRow(Row);
}

QAction* QVMakeListAction(QWidget* Scope, const char* Name, const QString& Caption,
                          const QKeySequence& Key) {
  auto* a = new QAction(Caption, Scope);
  a->setObjectName(Name);
  if (!Key.isEmpty()) {
    a->setShortcut(Key);
    // The key works only while Scope or one of its children has the focus, so several lists in a
    // window can use the same key.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  }
  Scope->addAction(a);
  return a;
}

QPushButton* QVMakeActionButton(QWidget* Parent, QAction* Action) {
  auto* b = new QPushButton(Action->text(), Parent);
  b->setObjectName(Action->objectName() + "Button");
  // A click triggers the action, so button, shortcut and menu share one handler. The enabled state
  // follows each change of the action; the caption is copied just once.
  QObject::connect(b, &QPushButton::clicked, Action, &QAction::trigger);
  QObject::connect(Action, &QAction::changed, b,
                   [b, Action] { b->setEnabled(Action->isEnabled()); });
  return b;
}
