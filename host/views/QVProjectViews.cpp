/*
 * Builds the options, errors and hits forms over a project's live objects and registers them,
 * together with the files form and the source viewer window. The options form stores edits
 * straight into the project through QVRunCommand, while fFilling keeps values set by code from
 * being written back. The errors and hits forms work the other way round: ObjectToForm hooks the
 * object's OnDirty, a zero-delay timer folds a burst of changes into one refresh, and the
 * destructor unhooks it. An error row or a file link in the hits page opens through a
 * QVM_EXE_VIEWFILE message that carries the path in Value and the line in Tag.
 */
#include "QVProjectViews.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include "QVCommand.h"
#include "QVErrors.h"
#include "QVFilesEditForm.h"
#include "QVFindBar.h"
#include "QVHitsPage.h"
#include "QVMessages.h"
#include "QVProcessingOptions.h"
#include "QVProjectModel.h"
#include "QVSourceText.h"
#include "QVSyntaxView.h"
#include "QVUtility.h"

namespace {

using TAProject = TAWorkspace_AProjects_AProject;

// Each entry must be a plain decimal number: the chosen text itself is turned into the limit by
// toInt, so "250" stores 250.
const char* const kMaxErrorItems[] = {"50", "100", "250", "500"};
// Empty first: the default, Windows-1252 (UTF-8 where a file starts with a byte-order mark).
const char* const kEncodingItems[] = {
    "", "Windows-1252", "UTF-8", "ISO-8859-1", "Windows-1250", "Windows-1251", "CP850"};

// The parent owns the button, so callers keep plain pointers and do not delete it.
QPushButton* Button(QWidget* Parent, const char* Name, const QString& Text) {
  auto* b = new QPushButton(Text, Parent);
  b->setObjectName(Name);
  return b;
}

/// The temp folder of a project's runs: the options' folder if it exists, else the system's.
std::string TempFolderOf(TCodeGenBase& AObject) {
  // Without linked options the folder stays empty, which leads to the system's folder below.
  auto* options = AObject.GetLinkedObject<TAOptions>();
  const std::string folder = options ? options->GetAGeneral()->GetTempFolder() : std::string();
  return !folder.empty() && QVDirectoryExists(folder) ? folder : QVGetTempFolder();
}

}  // namespace

// ---- project options

TQVProjectOptionsEditForm::TQVProjectOptionsEditForm(TQVObjectEditor& Editor)
    : TQVObjectEditorForm(Editor) {
  setObjectName("ProjectOptionsEditForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(QVMakeCaptionBar(this, "Options"));
  auto* form = new QFormLayout;
  form->setContentsMargins(8, 8, 8, 8);
  fName = new QLineEdit(this);
  fName->setObjectName("nameEdit");
  fDescription = new QPlainTextEdit(this);
  fDescription->setObjectName("descriptionEdit");
  fDescription->setLineWrapMode(QPlainTextEdit::NoWrap);
  fDescription->setFixedHeight(160);
  fPackage = new TQVPickList(this);
  fPackage->setObjectName("packageList");
  fQuery = new TQVPickList(this);
  fQuery->setObjectName("queryList");
  fMaxErrors = new QComboBox(this);
  fMaxErrors->setObjectName("maxErrorsList");
  fDefines = new QLineEdit(this);
  fDefines->setObjectName("definesEdit");
  fSearchPath = new QLineEdit(this);
  fSearchPath->setObjectName("searchPathEdit");
  fEncoding = new QComboBox(this);
  fEncoding->setObjectName("encodingList");
  fEncoding->setEditable(true);
  // The field is editable so that encodings outside the offered ones can be typed; NoInsert keeps
  // Return from adding the typed text to the list.
  fEncoding->setInsertPolicy(QComboBox::NoInsert);
  for (const char* item : kEncodingItems) fEncoding->addItem(item);
  fEncoding->lineEdit()->setPlaceholderText("Windows-1252 (UTF-8 with a byte-order mark)");
  fWhitespace = new QCheckBox("Preserve whitespace", this);
  fWhitespace->setObjectName("whitespaceBox");
  fIncludes = new QCheckBox("Ignore missing includes", this);
  fIncludes->setObjectName("includesBox");
  form->addRow("Name", fName);
  form->addRow("Description", fDescription);
  form->addRow("Package", fPackage);
  form->addRow("Query", fQuery);
  form->addRow("Max Errors", fMaxErrors);
  form->addRow("Defines", fDefines);
  form->addRow("Search Path", fSearchPath);
  form->addRow("Encoding", fEncoding);
  form->addRow(QString(), fWhitespace);
  form->addRow(QString(), fIncludes);
  layout->addLayout(form);
  layout->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 4, 8, 8);
  buttons->addStretch(1);
  fRun = Button(this, "acRun", "Run");
  buttons->addWidget(fRun);
  layout->addLayout(buttons);

  // The refill selects the stored link again, so opening a list and closing it without a choice
  // changes nothing in the project.
  fPackage->OnOpen = [this] { FillPackages(); };
  fQuery->OnOpen = [this] { FillQueries(); };
  // Turns a store function into a slot. The generic parameters swallow whatever the signal passes
  // (a text, a bool, an index or nothing), because Store reads the widget itself. Store is
  // captured by value, since the slot outlives this constructor.
  const auto write = [this](auto Store) {
    return [this, Store](auto&&...) {
      // Setting widgets from code emits textChanged and toggled just as typing does. Without the
      // fFilling test, every fill would write its values back to the project as if the user had
      // entered them.
      if (fFilling || !Project()) return;
      QVRunCommand(this, [&] { Store(*Project()); });
    };
  };
  connect(fName, &QLineEdit::textChanged, this,
          write([this](TAProject& P) { P.SetName(fName->text().toStdString()); }));
  connect(fDescription, &QPlainTextEdit::textChanged, this, write([this](TAProject& P) {
            P.SetDescription(fDescription->toPlainText().toStdString());
          }));
  connect(fDefines, &QLineEdit::textChanged, this, write([this](TAProject& P) {
            P.GetAOptions()->SetDefines(fDefines->text().toStdString());
          }));
  connect(fSearchPath, &QLineEdit::textChanged, this, write([this](TAProject& P) {
            P.GetAOptions()->SetSearchPaths(fSearchPath->text().toStdString());
          }));
  connect(fWhitespace, &QCheckBox::toggled, this, write([this](TAProject& P) {
            P.GetAOptions()->SetIgnoreWhitespace(fWhitespace->isChecked());
          }));
  connect(fIncludes, &QCheckBox::toggled, this, write([this](TAProject& P) {
            P.GetAOptions()->SetIgnoreMissingIncludes(fIncludes->isChecked());
          }));
  // The encoding is stored when the edit finishes, not at each key, because a half-typed name such
  // as "Windows-12" would be refused. One choice may arrive by both signals; the second then finds
  // the name already stored and stops.
  connect(fEncoding->lineEdit(), &QLineEdit::editingFinished, this, [this] { StoreEncoding(); });
  connect(fEncoding, &QComboBox::activated, this, [this] { StoreEncoding(); });
  // activated reports choices of the user and not setCurrentIndex, so filling the list does not
  // come through here.
  connect(fMaxErrors, &QComboBox::activated, this, write([this](TAProject& P) {
            P.GetAOptions()->SetMaxErrors(fMaxErrors->currentText().toInt());
          }));
  connect(fPackage, &QComboBox::activated, this, write([this](TAProject& P) {
            // Index 0 is the "<select package>" line, which has no guid; choosing it leaves the
            // stored link as it is.
            if (fPackage->currentIndex() <= 0) return;
            auto* link = P.GetAOptions()->GetAPackageLink();
            // The guid is what FillPackages later matches on; the shown name is stored beside it.
            // Both come from the same entry and have to change together.
            link->SetPackageGuid(fPackage->currentData().toString().toStdString());
            link->SetBaseLanguage(fPackage->currentText().toStdString());
            UpdateActions();
          }));
  connect(fQuery, &QComboBox::activated, this, write([this](TAProject& P) {
            if (fQuery->currentIndex() <= 0) return;
            auto* link = P.GetAOptions()->GetAQueryLink();
            link->SetQueryGuid(fQuery->currentData().toString().toStdString());
            link->SetName(fQuery->currentText().toStdString());
            UpdateActions();
          }));
  // QVRunCommand reports a failure by its result, so the button state is asked for again after a
  // failed run as well.
  connect(fRun, &QPushButton::clicked, this, [this] {
    QVRunCommand(this, [this] { QVSendMessage(this, QVM_EXE_RUN); });
    UpdateActions();
  });
}

// Null when there is no object or it is of another class; the slots and the form's entry points
// test for that before they touch the project.
TAProject* TQVProjectOptionsEditForm::Project() const { return dynamic_cast<TAProject*>(Object()); }

// Rebuilds the list from the packages in the options and selects the one the project links to.
// Runs both inside ObjectToForm and each time the list opens.
void TQVProjectOptionsEditForm::FillPackages() {
  TAProject* project = Project();
  if (!project) return;
  // The old value is saved because ObjectToForm calls this with fFilling already set. Resetting it
  // to false at the end would lift the guard while the rest of the form is still being filled.
  const bool filling = std::exchange(fFilling, true);
  fPackage->clear();
  fPackage->addItem("<select package>");
  const std::string& guid = project->GetAOptions()->GetAPackageLink()->GetPackageGuid();
  auto* packages = project->GetAOptions()->GetAOptions()->GetAPackages();
  // The loop moves the collection's own cursor, which other code may be relying on, so its
  // position is remembered here and put back after the loop.
  const int32_t keep = packages->Index();
  int selected = 0;
  for (packages->First(); !packages->Eol(); packages->Next()) {
    auto* p = packages->GetAPackage();
    fPackage->addItem(QString::fromStdString(p->GetBaseLanguage()),
                      QString::fromStdString(p->GetPackageGuid()));
    // Zero means no match so far, so the first package with the guid wins. The entry just added
    // sits at count() - 1: if the second package matches, the list holds three entries with the
    // placeholder, and 2 is selected.
    if (selected == 0 && p->GetPackageGuid() == guid) selected = fPackage->count() - 1;
  }
  packages->MoveTo(keep);
  // Without a match the placeholder is shown, but the stored guid stays, so a link to a package
  // that is gone is not lost by looking at it.
  fPackage->setCurrentIndex(selected);
  fFilling = filling;
}

// Works like FillPackages, with the same saved flag, restored cursor and first match by guid. The
// loop offers each query in the collection without regard to the package picked above.
void TQVProjectOptionsEditForm::FillQueries() {
  TAProject* project = Project();
  if (!project) return;
  const bool filling = std::exchange(fFilling, true);
  fQuery->clear();
  fQuery->addItem("<select query>");
  const std::string& guid = project->GetAOptions()->GetAQueryLink()->GetQueryGuid();
  auto* queries = project->GetAOptions()->GetAOptions()->GetAQueries();
  const int32_t keep = queries->Index();
  int selected = 0;
  for (queries->First(); !queries->Eol(); queries->Next()) {
    auto* q = queries->GetAQuery();
    fQuery->addItem(QString::fromStdString(q->GetName()),
                    QString::fromStdString(q->GetQueryGuid()));
    if (selected == 0 && q->GetQueryGuid() == guid) selected = fQuery->count() - 1;
  }
  queries->MoveTo(keep);
  fQuery->setCurrentIndex(selected);
  fFilling = filling;
}

// Relies on ObjectToForm for two things: the project has been tested for null, and fFilling is
// set. Clearing first also drops a value appended by an earlier fill.
void TQVProjectOptionsEditForm::FillMaxErrors() {
  fMaxErrors->clear();
  for (const char* item : kMaxErrorItems) fMaxErrors->addItem(item);
  // A limit outside the offered items is what runs use, so it is what the list shows.
  const QString stored = QString::number(Project()->GetAOptions()->GetMaxErrors());
  // findText compares whole texts, so a stored 10 does not match "100". A stored 75 gives -1, is
  // appended as the fifth entry and gets selected at index 4.
  int index = fMaxErrors->findText(stored);
  if (index < 0) {
    fMaxErrors->addItem(stored);
    index = fMaxErrors->count() - 1;
  }
  fMaxErrors->setCurrentIndex(index);
}

void TQVProjectOptionsEditForm::StoreEncoding() {
  TAProject* project = Project();
  // The message box of an unknown name takes the focus, which finishes the edit once more.
  if (fFilling || fStoringEncoding || !project) return;
  auto* options = project->GetAOptions();
  const std::string typed = fEncoding->currentText().toStdString();
  // Leaving the field without a change ends here, so it runs no command.
  if (typed == options->GetEncoding()) return;
  fStoringEncoding = true;
  // The check comes before the store and fails the command for an unknown name, so a refused name
  // does not reach the options. With "utf8" stored and "NO-SUCH-PAGE" typed, the command fails and
  // the field goes back to "utf8".
  if (!QVRunCommand(this, [&] {
        QVCheckEncoding(typed);
        options->SetEncoding(typed);
      })) {
    const bool filling = std::exchange(fFilling, true);
    fEncoding->setEditText(QString::fromStdString(options->GetEncoding()));
    fFilling = filling;
  }
  fStoringEncoding = false;
}

void TQVProjectOptionsEditForm::ObjectToForm() {
  TAProject* project = Project();
  if (!project) return;
  // Set for the whole fill; the Fill methods hand it back as they found it. It has to be false
  // again at the end, or later typing would be dropped by the slots.
  fFilling = true;
  FillPackages();
  FillQueries();
  FillMaxErrors();
  auto* options = project->GetAOptions();
  fDefines->setText(QString::fromStdString(options->GetDefines()));
  fSearchPath->setText(QString::fromStdString(options->GetSearchPaths()));
  // Sets the text instead of looking up an entry, so a stored name that is not offered, such as
  // ISO-8859-15, is shown as it is.
  fEncoding->setEditText(QString::fromStdString(options->GetEncoding()));
  fWhitespace->setChecked(options->GetIgnoreWhitespace());
  fIncludes->setChecked(options->GetIgnoreMissingIncludes());
  fDescription->setPlainText(QString::fromStdString(project->GetDescription()));
  fName->setText(QString::fromStdString(project->GetName()));
  fFilling = false;
  UpdateActions();
}

// Stores the fields in one go, except the package and query links. Those are written when the user
// picks an entry, because the placeholder shown for an unmatched link has no guid and would
// overwrite the stored one.
void TQVProjectOptionsEditForm::FormToObject() {
  TAProject* project = Project();
  if (!project) return;
  auto* options = project->GetAOptions();
  project->SetName(fName->text().toStdString());
  project->SetDescription(fDescription->toPlainText().toStdString());
  options->SetDefines(fDefines->text().toStdString());
  options->SetSearchPaths(fSearchPath->text().toStdString());
  // toInt gives 0 for a text that is no number, and an unfilled list has an empty text, so
  // ObjectToForm must have run before this.
  options->SetMaxErrors(fMaxErrors->currentText().toInt());
  options->SetIgnoreWhitespace(fWhitespace->isChecked());
  options->SetIgnoreMissingIncludes(fIncludes->isChecked());
  // An unknown name was refused (and shown) while it was typed; the stored one stays.
  const std::string encoding = fEncoding->currentText().toStdString();
  if (QVIsKnownEncoding(encoding)) options->SetEncoding(encoding);
}

// Run is enabled when the question was handled and answered with yes; a question nobody handles
// counts as no.
void TQVProjectOptionsEditForm::UpdateActions() {
  TQVMessage m{QVM_CAN_RUN};
  try {
    QVPostMessage(this, m);
  } catch (const std::exception&) {
    // An exception counts as no. It must not go further, because showEvent also calls this and
    // Qt's event handling does not support exceptions passing through it.
    m.Result = QVFalse;
  }
  fRun->setEnabled(m.Handled && m.Answer());
}

void TQVProjectOptionsEditForm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // What the answer depends on, such as the project's files, can change while this form is hidden.
  UpdateActions();
}

// ---- errors

TQVErrorsEditForm::TQVErrorsEditForm(TQVObjectEditor& Editor) : TQVObjectEditorForm(Editor) {
  setObjectName("ErrorsEditForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fCaption = QVMakeCaptionBar(this, "Errors (0 items)");
  layout->addWidget(fCaption);
  // ViewFocused reads Url and line by their positions 3 and 4, so a change to the column order has
  // to be made there and in Rebuild too.
  fModel = new QStandardItemModel(0, 7, this);
  fModel->setHorizontalHeaderLabels(
      {"Category", "Date", "Time", "Url", "Line #", "Char #", "Event"});
  // Sorting happens in this proxy, which leaves fModel in bag order. Rows of the table are
  // therefore proxy rows and must be mapped before they are used on fModel.
  fSorted = new QSortFilterProxyModel(this);
  fSorted->setSourceModel(fModel);
  fTable = new QTableView(this);
  fTable->setObjectName("errorsTable");
  fTable->setModel(fSorted);
  fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  fTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fTable->setWordWrap(false);
  fTable->setMinimumHeight(148);
  fTable->verticalHeader()->hide();
  fTable->verticalHeader()->setDefaultSectionSize(fTable->fontMetrics().height() + 6);
  fTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  fTable->horizontalHeader()->setStretchLastSection(true);
  // Bag order until the user clicks a header.
  fTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // Enabling sorting sorts at once by the header's current indicator, so the indicator has to be
  // set to no column before this line.
  fTable->setSortingEnabled(true);
  for (auto [column, width] : {std::pair{0, 75}, {1, 75}, {2, 75}, {3, 250}, {6, 250}})
    fTable->setColumnWidth(column, width);
  layout->addWidget(fTable, 1);

  // The popup, the button and the double click all trigger this one action. A disabled action
  // ignores trigger, so disabling it covers the double click as well.
  auto* view = new QAction("View", this);
  view->setObjectName("acView");
  auto* clear = new QAction("Clear All", this);
  clear->setObjectName("acClear");
  connect(view, &QAction::triggered, this,
          [this] { QVRunCommand(this, [this] { ViewFocused(); }); });
  connect(clear, &QAction::triggered, this, [this] { QVRunCommand(this, [this] { ClearAll(); }); });
  fPopup = new QMenu(this);
  fPopup->addAction(view);
  fPopup->addAction(clear);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(6, 4, 6, 6);
  buttons->addStretch(1);
  auto* viewButton = Button(this, "ViewButton", "View");
  auto* clearButton = Button(this, "ClearButton", "Clear All");
  auto* more = Button(this, "MoreButton", "...");
  connect(viewButton, &QPushButton::clicked, view, &QAction::trigger);
  connect(clearButton, &QPushButton::clicked, clear, &QAction::trigger);
  connect(more, &QPushButton::clicked, this,
          [this, more] { fPopup->exec(more->mapToGlobal(QPoint(0, more->height()))); });
  buttons->addWidget(viewButton);
  buttons->addWidget(clearButton);
  buttons->addWidget(more);
  layout->addLayout(buttons);
  // View needs a current row. Removed rows can take it away, so the model's signals are watched as
  // well as the selection's.
  const auto update = [view, viewButton, this] {
    const bool focused = fTable->currentIndex().isValid();
    view->setEnabled(focused);
    viewButton->setEnabled(focused);
  };
  // setModel gives the table a new selection model, so this connection must come after it.
  connect(fTable->selectionModel(), &QItemSelectionModel::currentChanged, this, update);
  connect(fModel, &QAbstractItemModel::modelReset, this, update);
  connect(fModel, &QAbstractItemModel::rowsRemoved, this, update);
  update();
  connect(fTable, &QAbstractItemView::doubleClicked, view, &QAction::trigger);
}

TQVErrorsEditForm::~TQVErrorsEditForm() {
  // The handler captures this form; a bag that outlives the form would otherwise call into freed
  // memory.
  if (TAErrors* bag = Bag()) bag->SetOnDirty(nullptr);
}

TQVErrorsEditForm::TAErrors* TQVErrorsEditForm::Bag() const {
  return dynamic_cast<TAErrors*>(Object());
}

void TQVErrorsEditForm::ObjectToForm() {
  TAErrors* bag = Bag();
  if (!bag) return;
  // The bag notifies before an insertion lands, so the rebuild it asks for runs afterwards.
  bag->SetOnDirty([this](TCodeGenBase*) { ScheduleRebuild(); });
  // The handler reports later changes; the errors already in the bag are shown here.
  Rebuild();
}

void TQVErrorsEditForm::ScheduleRebuild() {
  // Several changes before the event loop runs again share one timer: three insertions in a row
  // lead to a single Rebuild that reads all three.
  if (fRebuildPending) return;
  fRebuildPending = true;
  // With this form as its context, the timer call is dropped if the form is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the rebuild, so that a change reported during it can schedule another one.
    fRebuildPending = false;
    Rebuild();
  });
}

void TQVErrorsEditForm::Rebuild() {
  TAErrors* bag = Bag();
  fTable->setUpdatesEnabled(false);
  // Removing the rows, unlike clearing the model, keeps the header labels, and it emits the
  // rowsRemoved signal that updates View.
  fModel->removeRows(0, fModel->rowCount());
  const int count = bag ? bag->Count() : 0;
  if (bag) {
    // The walk uses the bag's own cursor, so its position is put back afterwards.
    const int32_t keep = bag->Index();
    for (bag->First(); !bag->Eol(); bag->Next()) {
      const auto* e = bag->GetAError();
      QList<QStandardItem*> row;
      for (const std::string* text :
           {&e->GetCategory(), &e->GetDate(), &e->GetTime(), &e->GetUrl()})
        row << new QStandardItem(QString::fromStdString(*text));
      for (int32_t number : {e->GetLineNo(), e->GetLinePos()}) {
        auto* item = new QStandardItem;
        // Stored as a number and not as text, so that the column sorts 9 before 10; as texts, "10"
        // would come before "9".
        item->setData(number, Qt::DisplayRole);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row << item;
      }
      row << new QStandardItem(QString::fromStdString(e->GetReason()));
      // The model takes ownership of the row's items.
      fModel->appendRow(row);
    }
    bag->MoveTo(keep);
  }
  fTable->setUpdatesEnabled(true);
  fCaption->setText(QString("Errors (%1 items)").arg(count));
}

void TQVErrorsEditForm::ViewFocused() {
  // An invalid index maps to an invalid one, so the test below also covers a table without a
  // current row.
  const QModelIndex current = fSorted->mapToSource(fTable->currentIndex());
  if (!current.isValid()) return;
  TQVString request;
  request.Value = fModel->item(current.row(), 3)->text().toStdString();
  bool number = false;
  const int line = fModel->item(current.row(), 4)->text().toInt(&number);
  request.Tag = number ? line : 1;
  QVSendMessageObject(this, QVM_EXE_VIEWFILE, &request);
}

void TQVErrorsEditForm::ClearAll() {
  if (TAErrors* bag = Bag()) bag->Clear();
  // Rebuilds at once, so the rows and the caption are right on return. A rebuild scheduled by the
  // bag in the meantime just repeats the result.
  Rebuild();
}

// ---- hits

TQVHitsEditForm::TQVHitsEditForm(TQVObjectEditor& Editor) : TQVObjectEditorForm(Editor) {
  setObjectName("HitsEditForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fCaption = QVMakeCaptionBar(this, "Hits");
  layout->addWidget(fCaption);
  fProblem = new QLabel(this);
  fProblem->setObjectName("hitsProblem");
  fProblem->setWordWrap(true);
  fProblem->setContentsMargins(6, 4, 6, 4);
  fProblem->setStyleSheet("QLabel { background: #fff3cd; color: #5c4400; }");
  fProblem->hide();
  layout->addWidget(fProblem);
  fBrowser = new QTextBrowser(this);
  fBrowser->setObjectName("hitsBrowser");
  // The browser must not follow links itself, which would replace the shown page; clicks arrive as
  // anchorClicked and are decided in OpenLink.
  fBrowser->setOpenLinks(false);
  fBrowser->setOpenExternalLinks(false);
  layout->addWidget(fBrowser, 1);
  // The first function searches from the cursor and tells whether it found the text. The second
  // moves the cursor to the end for a backward search or to the start for a forward one, from
  // where a search covers the whole page.
  fFind = new TQVFindBar(
      this,
      [this](const QString& Text, bool Backward) {
        return fBrowser->find(Text,
                              Backward ? QTextDocument::FindBackward : QTextDocument::FindFlags());
      },
      [this](bool Backward) {
        fBrowser->moveCursor(Backward ? QTextCursor::End : QTextCursor::Start);
      });
  layout->addWidget(fFind);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(6, 4, 6, 6);
  buttons->addStretch(1);
  fOpenInBrowser = Button(this, "OpenInBrowserButton", "Open in browser");
  // Stays off until Refresh has a page file to hand over.
  fOpenInBrowser->setEnabled(false);
  buttons->addWidget(fOpenInBrowser);
  layout->addLayout(buttons);

  auto* find = new QAction("Find", this);
  find->setObjectName("acFind");
  find->setShortcut(QKeySequence::Find);
  // The shortcut works while the focus is inside this form, so it does not compete with a Find
  // shortcut elsewhere in the window. It takes effect through addAction below.
  find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QAction::triggered, fFind, &TQVFindBar::Activate);
  addAction(find);
  connect(fBrowser, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& Url) { QVRunCommand(this, [&] { OpenLink(Url); }); });
  connect(fOpenInBrowser, &QPushButton::clicked, this, &TQVHitsEditForm::OpenInBrowser);
  fOpener = [](const QUrl& Url) { QDesktopServices::openUrl(Url); };
}

TQVHitsEditForm::~TQVHitsEditForm() {
  // As in the errors form, the handler captures this form and must not outlive it.
  if (TAHits* hits = Hits()) hits->SetOnDirty(nullptr);
}

TQVHitsEditForm::TAHits* TQVHitsEditForm::Hits() const { return dynamic_cast<TAHits*>(Object()); }

void TQVHitsEditForm::ObjectToForm() {
  TAHits* hits = Hits();
  if (!hits) return;
  hits->SetOnDirty([this](TCodeGenBase*) { ScheduleRefresh(); });
  Refresh();
}

// Same scheme as ScheduleRebuild: one pending timer for any number of changes, dropped with the
// form, and the flag cleared before the work.
void TQVHitsEditForm::ScheduleRefresh() {
  if (fRefreshPending) return;
  fRefreshPending = true;
  QTimer::singleShot(0, this, [this] {
    fRefreshPending = false;
    Refresh();
  });
}

void TQVHitsEditForm::Refresh() {
  TAHits* hits = Hits();
  if (!hits) return;
  const std::string& html = hits->GetXML();
  fCaption->setText("Hits");
  fProblem->hide();
  // The result of the previous refresh is cleared first. After a failed write or for an empty page
  // the path stays empty, so the button is disabled and no older page can be opened in its place.
  fPagePath.clear();
  if (!html.empty()) {
    std::string guid;
    // The guid stays empty when the hits are not owned by a project.
    if (auto* project = dynamic_cast<TAProject*>(hits->Owner())) guid = project->GetProjectGuid();
    try {
      fPagePath = QVWriteHitsPage(TempFolderOf(*hits), guid, html);
    } catch (const std::exception& e) {
      fProblem->setText(QString::fromUtf8(e.what()));
      fProblem->show();
    }
  }
  fOpenInBrowser->setEnabled(!fPagePath.empty());
  // The page is shown from memory in every case, decoded as UTF-8, so the view does not depend on
  // the file having been written.
  fBrowser->setHtml(QString::fromUtf8(html.data(), qsizetype(html.size())));
}

void TQVHitsEditForm::OpenLink(const QUrl& Url) {
  // Links that are not local files go to the opener; local ones become a request to the source
  // viewer.
  if (!Url.isLocalFile()) {
    fOpener(Url);
    return;
  }
  TQVString request;
  request.Value = QFile::encodeName(Url.toLocalFile()).toStdString();
  const QString fragment = Url.fragment();
  bool number = false;
  const int line = fragment.startsWith('L') ? fragment.mid(1).toInt(&number) : 0;
  request.Tag = number ? line : 1;
  QVSendMessageObject(this, QVM_EXE_VIEWFILE, &request);
}

void TQVHitsEditForm::OpenInBrowser() {
  // decodeName reverses the file name encoding of the path's bytes before the URL is built.
  if (!fPagePath.empty()) fOpener(QUrl::fromLocalFile(QFile::decodeName(fPagePath.c_str())));
}

// ---- registration

void QVRegisterProjectViews() {
  // Forms are keyed by the class of the object they edit, so the project and each of its three
  // parts have an entry of their own.
  QVRegisterObjectEditorForm(TAWorkspace_AProjects_AProject::ClassInfo(),
                             QVEditorFormFactory<TQVProjectOptionsEditForm>());
  QVRegisterObjectEditorForm(TAWorkspace_AProjects_AProject_AFiles::ClassInfo(),
                             QVEditorFormFactory<TQVFilesEditForm>());
  QVRegisterObjectEditorForm(TAWorkspace_AProjects_AProject_AHits::ClassInfo(),
                             QVEditorFormFactory<TQVHitsEditForm>());
  QVRegisterObjectEditorForm(TAWorkspace_AProjects_AProject_AErrors::ClassInfo(),
                             QVEditorFormFactory<TQVErrorsEditForm>());
}

void QVRegisterTextViewer() {
  QVRegisterSourceViewer([](TQVComponent&, const TQVViewFileRequest& Request) {
    // One window for the whole session: the next file asked for replaces the shown one.
    static QPointer<TQVTextViewer> viewer;
    // The QPointer turns null when the window is deleted, for instance along with its parent, and
    // the next request then creates a new one.
    if (!viewer) {
      QWidget* main = nullptr;
      // If there are several main windows, the last one listed becomes the parent; if there is
      // none, the viewer has no parent.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w)) main = w;
      viewer = new TQVTextViewer(main);
    }
    viewer->OpenFile(Request.FileName, Request.TopLine, Request.Highlighter, Request.Encoding);
    viewer->setWindowTitle(QString::fromStdString(Request.Title));
  });
}
