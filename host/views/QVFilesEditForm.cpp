/*
 * Edits a live bag of files through a table whose rows are a separate copy of the texts. Each row
 * carries the key of its bag element, and commands that touch a file go from row to element
 * through FindRow, so the rows can be sorted without moving anything in the bag. Menu, buttons,
 * shortcuts, header clicks and drops run their commands through Guard, which afterwards brings the
 * caption and the action states up to date. ObjectToForm hooks the form to the bag's change
 * notification, which leads to one delayed refresh, and the destructor takes that hook away again.
 */
#include "QVFilesEditForm.h"

#include <QAction>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "QVBusy.h"
#include "QVCommand.h"
#include "QVErrors.h"
#include "QVFileScan.h"
#include "QVHostContext.h"
#include "QVInterfacePtr.h"
#include "QVMessages.h"
#include "QVUtility.h"
#include "QVWideString.h"

namespace {

using TAFile = TAWorkspace_AProjects_AProject_AFiles_AFile;

// The bag key of a row, kept on its column 0 item. FindRow depends on it, since row numbers stop
// matching bag positions after a sort.
constexpr int kKeyRole = Qt::UserRole + 1;
// The raw number behind the size and modified columns. Their texts are rounded or written in the
// user's locale, so they cannot be compared for sorting.
constexpr int kSortRole = Qt::UserRole + 2;

/// The Qt form of a "label|patterns|label|patterns" filter.
QString QtFilter(const QString& Filter) {
  // "Pascal|*.pas;*.inc|All|*" becomes "Pascal (*.pas *.inc);;All (*)". The loop takes whole
  // pairs, so a last label without patterns is dropped.
  const QStringList parts = Filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    out << parts[i] + " (" + patterns.replace(';', ' ') + ")";
  }
  return out.join(";;");
}

/// A packed date and time as the locale writes it; empty for a value that is no date.
QString ModifiedText(int32_t Packed) {
  // The fields from the top bit down are 7 bits of years since 1980, 4 of month, 5 of day, 5 of
  // hour, 6 of minute and 5 of seconds halved: a year field of 44 means 2024, a seconds field of
  // 29 means 58. The shift must be unsigned, because year fields from 64 on set the sign bit and
  // would come out negative. A value of 0 has month 0 and day 0, so it gives the empty text.
  const auto v = static_cast<uint32_t>(Packed);
  const QDate date(1980 + int(v >> 25), int((v >> 21) & 0x0F), int((v >> 16) & 0x1F));
  const QTime time(int((v >> 11) & 0x1F), int((v >> 5) & 0x3F), int(v & 0x1F) * 2);
  if (!date.isValid() || !time.isValid()) return QString();
  return QLocale().toString(QDateTime(date, time), QLocale::ShortFormat);
}

// "/src/a.pas" gives "a.pas"; a path without a slash is returned whole.
std::string NamePart(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// Keeps the closing slash, "/src/a.pas" giving "/src/", so that folder plus name is again the full
// path. RowPaths relies on this.
std::string FolderPart(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

}  // namespace

QLabel* QVMakeCaptionBar(QWidget* Parent, const QString& Text) {
  auto* label = new QLabel(Text, Parent);
  label->setObjectName("captionBar");
  // A label does not paint its own background by default, so without this the Window colour set
  // below would not show.
  label->setAutoFillBackground(true);
  QPalette p = label->palette();
  p.setColor(QPalette::Window, p.color(QPalette::Dark));
  p.setColor(QPalette::WindowText, p.color(QPalette::Light));
  label->setPalette(p);
  label->setContentsMargins(6, 3, 6, 3);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  return label;
}

TQVFilesEditForm::TQVFilesEditForm(TQVObjectEditor& Editor) : TQVObjectEditorForm(Editor) {
  setObjectName("FilesEditForm");
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fCaption = QVMakeCaptionBar(this, "Files (0 items)");
  layout->addWidget(fCaption);

  fModel = new QStandardItemModel(0, 5, this);
  fModel->setHorizontalHeaderLabels({"Name", "Folder", "Size (KB)", "Type", "Modified"});
  fTable = new QTableView(this);
  fTable->setObjectName("filesTable");
  fTable->setModel(fModel);
  fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  fTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fTable->setShowGrid(true);
  fTable->setWordWrap(false);
  fTable->setMinimumHeight(148);
  fTable->verticalHeader()->hide();
  fTable->verticalHeader()->setDefaultSectionSize(fTable->fontMetrics().height() + 6);
  fTable->horizontalHeader()->setSectionsClickable(true);
  fTable->horizontalHeader()->setStretchLastSection(true);
  fTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (auto [column, width] : {std::pair{0, 150}, {1, 300}, {2, 75}, {3, 75}, {4, 75}})
    fTable->setColumnWidth(column, width);
  fTable->setContextMenuPolicy(Qt::CustomContextMenu);
  // The table refuses drops so that files dropped over it reach the form, whose dropEvent adds
  // them.
  fTable->setAcceptDrops(false);
  layout->addWidget(fTable, 1);

  // One entry per command. The name becomes the object name by which Action() finds it, so the
  // names here, in the menus, in the buttons and in UpdateActions must agree.
  struct TDef {
    const char* name;
    const char* caption;
    QKeySequence keys;
    std::function<void()> run;
  };
  const TDef defs[] = {
      {"acScanFolders", "Scan Folders", {}, [this] { ScanFolders(); }},
      {"acAdd", "Add", QKeySequence(Qt::Key_Insert), [this] { AddFiles(); }},
      {"acRemove", "Remove", QKeySequence(Qt::Key_Delete), [this] { RemoveSelected(); }},
      {"acView", "View", {}, [this] { ViewFocused(); }},
      {"acSelectAll", "Select All", QKeySequence(Qt::CTRL | Qt::Key_A),
       [this] { fTable->selectAll(); }},
      {"acSelectDuplicates", "Select Duplicates", QKeySequence(Qt::CTRL | Qt::Key_D),
       [this] { SelectDuplicates(); }},
      {"acSelectOutdated", "Select Outdated", QKeySequence(Qt::CTRL | Qt::Key_O),
       [this] { SelectOutdated(); }},
      {"acInvert", "Invert Selection", QKeySequence(Qt::CTRL | Qt::Key_I),
       [this] {
         // Each row is flipped from its own state just before it changes, and SelectRow leaves the
         // other rows alone, so no copy of the old selection is needed.
         for (int r = 0; r < fModel->rowCount(); ++r)
           SelectRow(r, !fTable->selectionModel()->isRowSelected(r, QModelIndex()));
       }},
      {"acUnselectAll", "Unselect All", QKeySequence(Qt::CTRL | Qt::Key_U),
       [this] { fTable->clearSelection(); }},
      {"acSortByName", "By Name", {}, [this] { SortRows(soByName); }},
      {"acSortByFolder", "By Folder", {}, [this] { SortRows(soByFolder); }},
      {"acSortBySize", "By Size", {}, [this] { SortRows(soBySize); }},
      {"acSortByType", "By Type", {}, [this] { SortRows(soByType); }},
      {"acSortByModified", "By Modified", {}, [this] { SortRows(soByDate); }},
      {"acReverseOrder", "Reverse Order", {}, [this] { SortRows(soInvert); }},
      {"acRefresh", "Refresh File Properties", {}, [this] { RefreshProperties(); }},
  };
  for (const TDef& d : defs) {
    auto* a = new QAction(d.caption, this);
    a->setObjectName(d.name);
    a->setShortcut(d.keys);
    // The shortcut works only while the focus is in this form or one of its children, so Insert or
    // Delete pressed in another view does not touch the files. It needs addAction below, which
    // ties the action to the form.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The command is copied into the slot because defs ends with the constructor.
    connect(a, &QAction::triggered, this, [this, run = d.run] { Guard(run); });
    addAction(a);
  }
  fPopup = new QMenu(this);
  for (const char* n : {"acScanFolders", "acAdd", "acRemove", "acView"})
    fPopup->addAction(Action(n));
  fPopup->addSeparator();
  for (const char* n :
       {"acSelectAll", "acSelectDuplicates", "acSelectOutdated", "acInvert", "acUnselectAll"})
    fPopup->addAction(Action(n));
  QMenu* arrange = fPopup->addMenu("Arrange Files");
  arrange->menuAction()->setObjectName("acArrange");
  for (const char* n :
       {"acSortByName", "acSortByFolder", "acSortBySize", "acSortByType", "acSortByModified"})
    arrange->addAction(Action(n));
  arrange->addSeparator();
  arrange->addAction(Action("acReverseOrder"));
  fPopup->addSeparator();
  fPopup->addAction(Action("acRefresh"));

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(6, 4, 6, 6);
  buttons->addStretch(1);
  for (auto [n, text] : {std::pair{"acAdd", "Add"}, {"acView", "View"}, {"acRemove", "Remove"}}) {
    auto* b = new QPushButton(text, this);
    // Cutting the "ac" prefix turns "acAdd" into "AddButton".
    b->setObjectName(QString(n).mid(2) + "Button");
    connect(b, &QPushButton::clicked, Action(n), &QAction::trigger);
    // Keeps the button in step with its action. The UpdateActions call at the end of the
    // constructor disables View and Remove for the empty table, and their buttons follow through
    // this connection.
    connect(Action(n), &QAction::changed, b, [b, a = Action(n)] { b->setEnabled(a->isEnabled()); });
    buttons->addWidget(b);
  }
  auto* more = new QPushButton("...", this);
  more->setObjectName("MoreButton");
  connect(more, &QPushButton::clicked, this,
          [this, more] { fPopup->exec(more->mapToGlobal(QPoint(0, more->height()))); });
  buttons->addWidget(more);
  layout->addLayout(buttons);

  connect(fTable, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { fPopup->exec(fTable->viewport()->mapToGlobal(At)); });
  connect(fTable, &QAbstractItemView::doubleClicked, this,
          [this] { Guard([this] { ViewFocused(); }); });
  connect(fTable->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int Column) { Guard([this, Column] { SortByColumn(Column); }); });
  // Both signals are needed: Remove depends on the selection, View on the current cell, and either
  // can change without the other.
  connect(fTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TQVFilesEditForm::UpdateActions);
  connect(fTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TQVFilesEditForm::UpdateActions);
  UpdateActions();
}

TQVFilesEditForm::~TQVFilesEditForm() {
  // The bag outlives the view: leave it no notification into a freed view.
  if (TAFiles* bag = Bag()) bag->SetOnDirty(nullptr);
}

// Null when the editor has no object or one of another type, so callers test the result before
// use.
TQVFilesEditForm::TAFiles* TQVFilesEditForm::Bag() const {
  return dynamic_cast<TAFiles*>(Object());
}

QAction* TQVFilesEditForm::Action(const char* Name) const {
  // The submenu's action belongs to the menu and not to the form, so the search among the form's
  // direct children below would not find it.
  if (QString(Name) == "acArrange") return fPopup->findChild<QMenu*>()->menuAction();
  return findChild<QAction*>(Name, Qt::FindDirectChildrenOnly);
}

// Commands such as RemoveSelected and SortRows do not update the caption or the action states
// themselves; that is done here once the command is over.
void TQVFilesEditForm::Guard(const std::function<void()>& Command) {
  QVRunCommand(this, Command);
  UpdateCaption();
  UpdateActions();
}

void TQVFilesEditForm::ObjectToForm() {
  TAFiles* bag = Bag();
  if (!bag) return;
  // The bag notifies before an insertion lands, so the refresh it asks for runs afterwards.
  bag->SetOnDirty([this](TCodeGenBase*) { ScheduleRefresh(); });
  // Rows are built the first time and later only when their number differs from the bag's. A
  // refresh with equal counts therefore keeps the user's sort order and selection.
  if (!fFilled || fModel->rowCount() != bag->Count()) FillRows();
  fFilled = true;
  UpdateCaption();
  UpdateActions();
}

// Joins a burst of notifications into one refresh in the next turn of the event loop. When
// AddPaths adds 3 files to a table of 5, it appends the rows itself, so the delayed check finds 8
// on both sides and rebuilds nothing.
void TQVFilesEditForm::ScheduleRefresh() {
  if (fRefreshPending) return;
  fRefreshPending = true;
  // Passing the form as context cancels the call if the form is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the work, so a notification raised during the refresh can ask for another
    // one.
    fRefreshPending = false;
    if (TAFiles* bag = Bag(); bag && fModel->rowCount() != bag->Count()) FillRows();
    UpdateCaption();
    UpdateActions();
  });
}

void TQVFilesEditForm::FillRows() {
  TAFiles* bag = Bag();
  fModel->removeRows(0, fModel->rowCount());
  if (!bag) return;
  // The walk below moves the bag's current position, which others may share, so it is remembered
  // and put back at the end.
  const int32_t keep = bag->Index();
  for (bag->First(); !bag->Eol(); bag->Next()) AppendRow(*bag->CurrentElement(), bag->Key());
  bag->MoveTo(keep);
}

void TQVFilesEditForm::UpdateCaption() {
  const int count = Bag() ? Bag()->Count() : 0;
  fCaption->setText(QString("Files (%1 items)").arg(count));
}

// Duplicates and sorting need at least two rows, while View follows the current cell rather than
// the selection. It must be called whenever rows come or go, since the selection signals alone do
// not cover an added row.
void TQVFilesEditForm::UpdateActions() {
  const int rows = fModel->rowCount();
  const bool selected = fTable->selectionModel()->hasSelection();
  Action("acRemove")->setEnabled(selected);
  Action("acView")->setEnabled(fTable->currentIndex().isValid());
  Action("acSelectAll")->setEnabled(rows > 0);
  Action("acSelectDuplicates")->setEnabled(rows >= 2);
  Action("acSelectOutdated")->setEnabled(rows > 0);
  Action("acInvert")->setEnabled(selected);
  Action("acUnselectAll")->setEnabled(selected);
  Action("acArrange")->setEnabled(rows >= 2);
  Action("acRefresh")->setEnabled(rows > 0);
}

// Writes into existing items, so the row must already have its five cells in the model. Both a new
// row and a refreshed one get their texts here.
void TQVFilesEditForm::SetRowTexts(int Row, const TAFile& AFile) {
  const std::string& path = AFile.GetQualifiedName();
  auto set = [&](int Column, const QString& Text) { fModel->item(Row, Column)->setText(Text); };
  set(0, QString::fromStdString(NamePart(path)));
  set(1, QString::fromStdString(FolderPart(path)));
  set(2, QLocale().toString(double(AFile.GetSize()) / 1024.0, 'f', 0));
  // Files of 1100 and 1500 bytes both show as 1 KB; the exact byte count lets sorting still tell
  // them apart.
  fModel->item(Row, 2)->setData(AFile.GetSize(), kSortRole);
  set(3, QString::fromStdString(QVGetFileNameExtention(path)));
  set(4, ModifiedText(AFile.GetModified()));
  fModel->item(Row, 4)->setData(AFile.GetModified(), kSortRole);
}

void TQVFilesEditForm::AppendRow(const TAFile& AFile, int64_t Key) {
  QList<QStandardItem*> items;
  for (int c = 0; c < 5; ++c) items << new QStandardItem;
  items[0]->setData(QVariant::fromValue<qlonglong>(Key), kKeyRole);
  items[2]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The row has to be in the model before SetRowTexts runs, because that looks the items up by row
  // number. The model owns the items from here on.
  fModel->appendRow(items);
  SetRowTexts(fModel->rowCount() - 1, AFile);
}

// Moves the bag to the element of the row as well as returning it; RemoveSelected uses that
// position for its Remove. A key the bag no longer has raises an error naming the file, and so
// does a missing bag.
TAFile* TQVFilesEditForm::FindRow(int Row) {
  TAFiles* bag = Bag();
  const qlonglong key = fModel->item(Row, 0)->data(kKeyRole).toLongLong();
  if (!bag || !bag->FindKey(key))
    throw EQVError("File not found (" + fModel->item(Row, 0)->text().toStdString() + ").");
  return bag->CurrentElement();
}

// Changes this one row over all its columns and leaves the rest of the selection as it is.
void TQVFilesEditForm::SelectRow(int Row, bool Selected) {
  fTable->selectionModel()->select(
      fModel->index(Row, 0),
      (Selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
          QItemSelectionModel::Rows);
}

void TQVFilesEditForm::LogEvent(const std::string& Text) {
  QVSendMessageText(this, QVM_EXE_LOGEVENT, Text);
}

// The message carries a pointer to the local object, and its handler puts the filter into Value,
// so the answer is ready when the call returns.
std::string TQVFilesEditForm::CurrentFilter() {
  TQVString filter;
  QVSendMessageObject(this, QVM_EXE_EXEFILTER, &filter);
  return filter.Value;
}

// Paths are not compared with those already in the bag, so a file can be listed twice;
// SelectDuplicates finds such rows. It updates the caption and actions itself because it can also
// be called outside Guard.
void TQVFilesEditForm::AddPaths(const QStringList& Paths) {
  TAFiles* bag = Bag();
  if (!bag) return;
  fTable->setUpdatesEnabled(false);
  for (const QString& p : Paths) {
    if (p.isEmpty()) continue;
    // The bag stores paths in the file system's own encoding, the form in which they are passed on
    // to read the properties.
    const std::string path = QFile::encodeName(p).toStdString();
    TQVFileProperties props;
    try {
      // Read before the bag is touched, so a file that fails is logged and leaves no empty element
      // behind, and the paths after it are still added.
      props = QVReadFileProperties(path);
    } catch (const std::exception& e) {
      LogEvent(e.what());
      continue;
    }
    TAFile* file = bag->AppendEmpty();
    file->SetQualifiedName(path);
    file->SetSize(props.Size);
    file->SetModified(props.Modified);
    // The key is read straight after the append, while the new element is the bag's current one.
    AppendRow(*file, bag->Key());
  }
  fTable->setUpdatesEnabled(true);
  UpdateCaption();
  UpdateActions();
}

void TQVFilesEditForm::AddFiles() {
  const QString filter = QString::fromStdString(CurrentFilter());
  // Without a replacement prompt the real file dialog opens. Cancelling gives an empty list, for
  // which AddPaths adds nothing.
  const QStringList files = fPrompts.ChooseFiles ? fPrompts.ChooseFiles(filter)
                                                 : QFileDialog::getOpenFileNames(
                                                       this, "Add", QString(), QtFilter(filter));
  AddPaths(files);
}

void TQVFilesEditForm::ScanFolders() {
  const std::string filter = CurrentFilter();
  const QString qfilter = QString::fromStdString(filter);
  // Only the label of the first filter pair goes into the title, so "Pascal|*.pas" shows as "Scan
  // Folders - Pascal".
  const QString folder =
      fPrompts.ChooseFolder
          ? fPrompts.ChooseFolder(qfilter)
          : QFileDialog::getExistingDirectory(this, "Scan Folders - " + qfilter.section('|', 0, 0));
  if (folder.isEmpty()) return;
  const std::string root = QFile::encodeName(folder).toStdString();
  std::vector<std::string> found;
  {
    // This block limits the busy state to the scan itself; it is over before the rows are added,
    // and also when the error below is raised.
    TQVIntf<IQVProgress> progress;
    // adopt takes over the reference that IProgress() hands out without counting another. With no
    // host context the pointer stays null and the scan runs without messages and cannot be
    // cancelled.
    if (gIContext) progress = TQVIntf<IQVProgress>::adopt(gIContext->IProgress());
    TQVBusyScope busy(progress.get(), this, "Scanning folder...");
    // Called with a path during the scan; answering false asks the scan to stop, which happens
    // once the user has cancelled the busy state.
    found = QVScanFolder(root, filter, [&](const std::string& Path) {
      if (!progress) return true;
      if (!progress->CanContinueBusy()) return false;
      TWideString text{Path};
      progress->SetMessage(this, text.get());
      return true;
    });
    if (found.empty())
      throw EQVError("No files matching filter criteria found in the folder (" + filter + ", " +
                     root + ").");
  }
  QStringList paths;
  // Decoded here because AddPaths takes Qt strings and encodes them again.
  for (const auto& f : found) paths << QFile::decodeName(f.c_str());
  AddPaths(paths);
}

void TQVFilesEditForm::RemoveSelected() {
  TAFiles* bag = Bag();
  if (!bag) return;
  // The row number advances only past rows that stay, because a removal moves the next row up into
  // the same place. With rows 1 and 2 of four selected, row 1 goes, the old row 2 becomes row 1
  // and is removed in the next round.
  for (int r = 0; r < fModel->rowCount();) {
    if (!fTable->selectionModel()->isRowSelected(r, QModelIndex())) {
      ++r;
      continue;
    }
    // Called for its effect of moving the bag to this row's element, which Remove then deletes. If
    // the element is gone it raises an error before the row is touched.
    FindRow(r);
    bag->Remove();
    fModel->removeRow(r);
  }
}

void TQVFilesEditForm::ViewFocused() {
  // The row with the current cell is viewed, whichever rows are selected.
  const QModelIndex current = fTable->currentIndex();
  if (!current.isValid()) return;
  TQVString request;
  request.Value = FindRow(current.row())->GetQualifiedName();
  request.Tag = 1;
  QVSendMessageObject(this, QVM_EXE_VIEWFILE, &request);
}

void TQVFilesEditForm::SelectOutdated() {
  for (int r = 0; r < fModel->rowCount(); ++r) {
    // The old selection is cleared row by row, so the result replaces it instead of adding to it.
    SelectRow(r, false);
    try {
      const TAFile* file = FindRow(r);
      const TQVFileProperties now = QVReadFileProperties(file->GetQualifiedName());
      // Any difference counts, so a file replaced by an older copy is selected too.
      if (now.Modified != file->GetModified() || now.Size != file->GetSize()) SelectRow(r, true);
    } catch (const std::exception& e) {
      LogEvent(e.what());
      // A file that cannot be read, for example one that was deleted, counts as outdated. FindRow
      // is inside the try as well, so a lost element does not end the loop.
      SelectRow(r, true);
    }
  }
}

void TQVFilesEditForm::RefreshProperties() {
  for (int r = 0; r < fModel->rowCount(); ++r) {
    SelectRow(r, false);
    // Unlike in SelectOutdated this stands outside the try, so a row without its element ends the
    // command with an error.
    TAFile* file = FindRow(r);
    try {
      const TQVFileProperties now = QVReadFileProperties(file->GetQualifiedName());
      file->SetModified(now.Modified);
      file->SetSize(now.Size);
      // Also renews the numbers used for sorting. The rows stay where they are until the next
      // sort.
      SetRowTexts(r, *file);
    } catch (const std::exception& e) {
      LogEvent(e.what());
      // A file that cannot be read keeps its recorded size and time, and its selected row shows
      // the user which one failed.
      SelectRow(r, true);
    }
  }
}

void TQVFilesEditForm::SelectDuplicates() {
  // Linux file names differ by letter case, so copies are found by exact comparison; every copy
  // of a path but its first row is selected.
  std::vector<std::pair<std::string, int>> rows;
  for (int r = 0; r < fModel->rowCount(); ++r) {
    SelectRow(r, false);
    rows.emplace_back(FindRow(r)->GetQualifiedName(), r);
  }
  // The stable sort keeps equal paths in row order. For a, b, a, a in rows 0 to 3 the result is
  // a0, a2, a3, b1, so rows 2 and 3 are selected and the topmost copy stays unselected.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 1; i < rows.size(); ++i)
    if (rows[i].first == rows[i - 1].first) SelectRow(rows[i].second, true);
}

void TQVFilesEditForm::SortByColumn(int Column) {
  if (Column < 0 || Column > 4)
    throw EQVError("Invalid column index (" + std::to_string(Column) + ").");
  // The sort orders from soByName on follow the columns: column 2, the size, gives 3, which is
  // soBySize. A change to either list must keep this match.
  SortRows(Column + 1);
}

void TQVFilesEditForm::SortRows(int Order) {
  // Checked before any row is taken out, so a bad order leaves the table as it was.
  if (Order < soInvert || Order > soByDate)
    throw EQVError("Invalid sorting order (" + std::to_string(Order) + ").");
  const int n = fModel->rowCount();
  std::vector<QList<QStandardItem*>> rows;
  // takeRow hands the items over to this function, and they belong to the model again only after
  // appendRow below. Taking the rows out also drops their selection.
  for (int r = 0; r < n; ++r) rows.push_back(fModel->takeRow(0));
  const auto text = [](const QList<QStandardItem*>& Row, int Column) {
    return Row[Column]->text().toStdString();
  };
  const auto number = [](const QList<QStandardItem*>& Row, int Column) {
    return Row[Column]->data(kSortRole).toInt();
  };
  switch (Order) {
    case soInvert:
      // Turns round the order shown now, so a descending list is a sort followed by this.
      std::reverse(rows.begin(), rows.end());
      break;
    case soBySize:
    case soByDate: {
      const int column = Order == soBySize ? 2 : 4;
      // Stable, like the text sort below, so an earlier sort survives among equal rows: by name
      // and then by folder gives names in order within each folder.
      std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        return number(a, column) < number(b, column);
      });
      break;
    }
    default: {
      const int column = Order == soByName ? 0 : Order == soByFolder ? 1 : 3;
      std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        return QVUtility::CompareText(text(a, column), text(b, column)) < 0;
      });
    }
  }
  fTable->setUpdatesEnabled(false);
  for (auto& row : rows) fModel->appendRow(row);
  fTable->setUpdatesEnabled(true);
}

// Joins the texts of the folder and name columns, so it shows the table's present order and not
// the bag's.
std::vector<std::string> TQVFilesEditForm::RowPaths() const {
  std::vector<std::string> paths;
  for (int r = 0; r < fModel->rowCount(); ++r)
    paths.push_back(fModel->item(r, 1)->text().toStdString() +
                    fModel->item(r, 0)->text().toStdString());
  return paths;
}

std::vector<int> TQVFilesEditForm::SelectedRows() const {
  std::vector<int> rows;
  for (int r = 0; r < fModel->rowCount(); ++r)
    if (fTable->selectionModel()->isRowSelected(r, QModelIndex())) rows.push_back(r);
  return rows;
}

void TQVFilesEditForm::dragEnterEvent(QDragEnterEvent* Event) {
  // Without this acceptance Qt would not deliver the drop to the form.
  if (!fDropping && Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TQVFilesEditForm::dropEvent(QDropEvent* Event) {
  // A drop that arrives while an earlier one is still being handled is ignored.
  if (fDropping) return;
  fDropping = true;
  QStringList paths;
  for (const QUrl& url : Event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  Event->acceptProposedAction();
  Guard([&] { AddPaths(paths); });
  fDropping = false;
}
