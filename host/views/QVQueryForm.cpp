/*
 * Lets a user edit one query in a dialog: its package and template links, name, description,
 * condition and column list. ObjectToForm loads the widgets from the query and FormToObject writes
 * the plain fields back, while the column commands change the query's column collection at once
 * and then rebuild the list from it. The collections are walked with a cursor they hold
 * themselves, so each column command positions it before acting. Designing and trying both call
 * FormToObject before they use the query, so they work on what is typed at that moment. A try runs
 * over a copy of the selected project and shows the hits inside the dialog.
 */
#include "QVQueryForm.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "QVErrors.h"
#include "QVGuiHub.h"
#include "QVHostContext.h"
#include "QVObjectSchema.h"
#include "QVPackageF.h"
#include "QVPackageResolution.h"
#include "QVProjectRun.h"
#include "QVQueryDesigner.h"

namespace {

/// How many hits a try shows.
constexpr size_t cTryRows = 20;

// Yields null when there is no hub or no workspace yet, so callers need just one null test.
TAWorkspace_AProjects_AProject* selectedProject() {
  if (!gHub || !gHub->Workspace()) return nullptr;
  return gHub->Workspace()->Project().SelectedProject();
}

}  // namespace

// Held as a replaceable function so that another source of the project can be plugged in. It may
// also be empty, which is why callers test it before calling; calling an empty std::function
// throws.
std::function<TAWorkspace_AProjects_AProject*()> TQVEditQueryForm::CurrentProject = selectedProject;

// Creates the widgets and actions first, then the layouts that arrange them. The object names
// matter beyond styling, since action() finds its result by name. It ends with updateActions
// because the column list starts without rows, so the actions that need a selected one must start
// disabled.
TQVEditQueryForm::TQVEditQueryForm(TQVObjectEditor& Editor)
    : TQVEditDialog(Editor, "EditQueryForm", "Query Properties") {
  fPackage = new QComboBox(this);
  fPackage->setObjectName("Package");
  fTemplate = new QComboBox(this);
  fTemplate->setObjectName("Template");
  fName = new QLineEdit(this);
  fName->setObjectName("Name");
  fDescription = new QPlainTextEdit(this);
  fDescription->setObjectName("Description");
  fDescription->setLineWrapMode(QPlainTextEdit::NoWrap);
  fDescription->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  fDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  fDescription->setMaximumHeight(90);
  fWhere = new QLineEdit(this);
  fWhere->setObjectName("Where");
  fColumns = QVMakeReportList(this, "Columns", {{"Name", 150}, {"What", 300}});
  fColumns->setMinimumHeight(148);

  acAdd = QVMakeListAction(fColumns, "acAdd", "Add", QKeySequence(Qt::Key_Insert));
  acEdit = QVMakeListAction(fColumns, "acEdit", "Edit");
  acRemove = QVMakeListAction(fColumns, "acRemove", "Remove", QKeySequence(Qt::Key_Delete));
  acMoveUp = QVMakeListAction(fColumns, "acMoveUp", "Move Up", QKeySequence(Qt::CTRL | Qt::Key_U));
  acMoveDown =
      QVMakeListAction(fColumns, "acMoveDown", "Move Down", QKeySequence(Qt::CTRL | Qt::Key_D));
  connect(acAdd, &QAction::triggered, this, &TQVEditQueryForm::addColumn);
  connect(acEdit, &QAction::triggered, this, &TQVEditQueryForm::editColumn);
  connect(acRemove, &QAction::triggered, this, &TQVEditQueryForm::removeColumn);
  connect(acMoveUp, &QAction::triggered, this, &TQVEditQueryForm::moveUp);
  connect(acMoveDown, &QAction::triggered, this, &TQVEditQueryForm::moveDown);
  fMenu = new QMenu(this);
  fMenu->addAction(acAdd);
  fMenu->addAction(acEdit);
  fMenu->addAction(acRemove);
  fMenu->addSeparator();
  fMenu->addAction(acMoveUp);
  fMenu->addAction(acMoveDown);
  fColumns->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports this position in viewport coordinates, so it is mapped through the
  // viewport; mapping through the table itself would shift the menu by the header's size.
  connect(fColumns, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { fMenu->popup(fColumns->viewport()->mapToGlobal(At)); });
  connect(fColumns, &QTableWidget::itemSelectionChanged, this, &TQVEditQueryForm::updateActions);
  connect(fColumns, &QTableWidget::cellDoubleClicked, this, [this] {
    // A double click doesn't pass through the action, so its enabled state is checked here by
    // hand.
    if (acEdit->isEnabled()) editColumn();
  });

  auto* more = new QPushButton("...", this);
  more->setObjectName("MoreButton");
  more->setFixedWidth(32);
  connect(more, &QPushButton::clicked, this,
          [this, more] { fMenu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
  auto* listButtons = new QHBoxLayout;
  listButtons->addStretch();
  listButtons->addWidget(QVMakeActionButton(this, acAdd));
  listButtons->addWidget(QVMakeActionButton(this, acEdit));
  listButtons->addWidget(QVMakeActionButton(this, acRemove));
  listButtons->addWidget(more);
  auto* columns = new QVBoxLayout;
  columns->setContentsMargins(0, 0, 0, 0);
  columns->addWidget(fColumns);
  columns->addLayout(listButtons);

  auto* tryButton = new QPushButton("Try", this);
  tryButton->setObjectName("TryButton");
  tryButton->setToolTip("Run the query over the files of the selected project");
  connect(tryButton, &QPushButton::clicked, this, &TQVEditQueryForm::tryQuery);
  fTryResult = new QLabel(this);
  fTryResult->setObjectName("TryResult");
  fTryResult->setWordWrap(true);
  // Starts without columns because they depend on the query; each successful try sets them from
  // its result.
  fTryHits = QVMakeReportList(this, "TryHits", {});
  fTryHits->setMinimumHeight(110);
  fTryHits->hide();
  auto* designButton = new QPushButton("Design...", this);
  designButton->setObjectName("DesignButton");
  designButton->setToolTip("Write the query in the Query Designer");
  connect(designButton, &QPushButton::clicked, this, &TQVEditQueryForm::design);
  auto* tryRow = new QHBoxLayout;
  tryRow->addWidget(designButton);
  tryRow->addWidget(tryButton);
  tryRow->addWidget(fTryResult, 1);

  auto* fields = new QFormLayout;
  fields->setLabelAlignment(Qt::AlignRight);
  fields->addRow("Package", fPackage);
  fields->addRow("Template", fTemplate);
  fields->addRow("Name", fName);
  fields->addRow("Description", fDescription);
  fields->addRow("Where", fWhere);
  fields->addRow("Columns", columns);
  fields->addRow("", tryRow);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(fTryHits);
  layout->addWidget(MakeButtons());
  resize(600, 520);
  updateActions();
}

// Searches the dialog's children, nested ones included, by object name and gives null when none
// matches.
QAction* TQVEditQueryForm::action(const char* Name) const {
  return findChild<QAction*>(QString::fromLatin1(Name));
}

// The cast is unchecked, so this form must be opened on a query object and nothing else.
TAOptions_AQueries_AQuery* TQVEditQueryForm::query() const {
  return static_cast<TAOptions_AQueries_AQuery*>(Object());
}

// Rebuilds both combo boxes from the query's own collections, with a placeholder at index 0 and
// the GUID stored as item data. Links are matched by GUID rather than by the shown text. If a link
// names nothing in its list, the placeholder stays current, which FormToObject reads as "leave the
// link alone". Also runs again after the designer closes, so it must clear before it fills.
void TQVEditQueryForm::ObjectToForm() {
  TAOptions_AQueries_AQuery* q = query();
  fPackage->clear();
  fPackage->addItem("<select package>");
  auto* packages = q->GetAPackages();
  for (packages->First(); !packages->Eol(); packages->Next()) {
    auto* p = packages->GetAPackage();
    fPackage->addItem(QString::fromUtf8(p->GetBaseLanguage()),
                      QString::fromUtf8(p->GetPackageGuid()));
    if (p->GetPackageGuid() == q->GetAPackageLink()->GetPackageGuid())
      fPackage->setCurrentIndex(fPackage->count() - 1);
  }
  fTemplate->clear();
  fTemplate->addItem("<select template>");
  auto* tmpls = q->GetATmpls();
  for (tmpls->First(); !tmpls->Eol(); tmpls->Next()) {
    auto* t = tmpls->GetATmpl();
    fTemplate->addItem(QString::fromUtf8(t->GetName()), QString::fromUtf8(t->GetTmplGuid()));
    if (t->GetTmplGuid() == q->GetATmplLink()->GetTmplGuid())
      fTemplate->setCurrentIndex(fTemplate->count() - 1);
  }
  fName->setText(QString::fromUtf8(q->GetName()));
  fDescription->setPlainText(QString::fromUtf8(q->GetDescription()));
  fWhere->setText(QString::fromUtf8(q->GetWhere()));
  // setText leaves the cursor at the end, which would show only the tail of a long condition.
  fWhere->setCursorPosition(0);
  fillColumns(0);
}

// Columns are missing here on purpose: the column commands have already stored them in the query.
void TQVEditQueryForm::FormToObject() {
  TAOptions_AQueries_AQuery* q = query();
  // "<select ...>" showing: the link keeps what it named.
  if (fPackage->currentIndex() > 0) {
    q->GetAPackageLink()->SetPackageGuid(fPackage->currentData().toString().toStdString());
    q->GetAPackageLink()->SetBaseLanguage(fPackage->currentText().toStdString());
  }
  if (fTemplate->currentIndex() > 0) {
    q->GetATmplLink()->SetTmplGuid(fTemplate->currentData().toString().toStdString());
    q->GetATmplLink()->SetName(fTemplate->currentText().toStdString());
  }
  q->SetName(fName->text().toStdString());
  q->SetDescription(fDescription->toPlainText().toStdString());
  q->SetWhere(fWhere->text().toStdString());
}

// Refills the list in collection order and ties each row to its collection index, so row numbers
// and indexes agree and callers can pass either as SelectRow. The actions are refreshed explicitly
// at the end, whether or not the selection signal fired.
void TQVEditQueryForm::fillColumns(int SelectRow) {
  fColumns->setRowCount(0);
  auto* columns = query()->GetAColumns();
  for (columns->First(); !columns->Eol(); columns->Next()) {
    auto* c = columns->GetAColumn();
    QVAppendReportRow(fColumns, {QString::fromUtf8(c->GetName()), QString::fromUtf8(c->GetWhat())},
                      columns->Index());
  }
  QVSelectReportRow(fColumns, SelectRow);
  updateActions();
}

// Add is left out because it needs no selected row and must work on an empty list.
void TQVEditQueryForm::updateActions() {
  const bool selected = QVSelectedBagIndex(fColumns) >= 0;
  acEdit->setEnabled(selected);
  acRemove->setEnabled(selected);
  acMoveUp->setEnabled(selected);
  acMoveDown->setEnabled(selected);
}

// The column is appended before it is edited, so the sub-dialog has a real object to work on; a
// cancel has to take it out again.
void TQVEditQueryForm::addColumn() {
  auto* columns = query()->GetAColumns();
  auto* column = columns->AppendEmpty();
  const int at = columns->Index();
  if (!EditSubObject(*column)) {
    // The cursor is set again before removing, so the removal doesn't depend on where editing left
    // it.
    columns->MoveTo(at);
    columns->Remove();
    // The argument is read before fillColumns empties the list, so the earlier selection survives
    // a cancel.
    fillColumns(QVSelectedBagIndex(fColumns));
    return;
  }
  fillColumns(at);
}

void TQVEditQueryForm::editColumn() {
  const int at = QVSelectedBagIndex(fColumns);
  if (at < 0) return;
  auto* columns = query()->GetAColumns();
  columns->MoveTo(at);
  // After a cancel the list is not rebuilt.
  if (EditSubObject(*columns->GetAColumn())) fillColumns(at);
}

void TQVEditQueryForm::removeColumn() {
  const int at = QVSelectedBagIndex(fColumns);
  if (at < 0) return;
  auto* columns = query()->GetAColumns();
  columns->MoveTo(at);
  columns->Remove();
  // Selects the same position again: after removing index 2 of 5, row 2 shows the column that used
  // to be at 3.
  fillColumns(at);
}

void TQVEditQueryForm::moveUp() {
  const int at = QVSelectedBagIndex(fColumns);
  if (at < 0) return;
  auto* columns = query()->GetAColumns();
  columns->MoveTo(at);
  columns->MoveCurrentTowardsHead();
  // The selection follows the moved column, so the command can be repeated: from index 3 it goes
  // to 2, and row 2 is selected.
  fillColumns(at - 1);
}

void TQVEditQueryForm::moveDown() {
  const int at = QVSelectedBagIndex(fColumns);
  if (at < 0) return;
  auto* columns = query()->GetAColumns();
  columns->MoveTo(at);
  columns->MoveCurrentTowardsTail();
  fillColumns(at + 1);
}

// Opens the designer on the same query object the dialog edits, after storing the typed fields so
// that it starts from them. Without a matching package, a project or a file in it, the designer
// still opens, just with no file loaded.
void TQVEditQueryForm::design() {
  FormToObject();
  TAOptions_AQueries_AQuery* q = query();
  auto* designer = new TQVQueryDesigner(gHub ? gHub->Options() : nullptr, CurrentProject, this);
  // Deleting on close is what raises the destroyed signal used below to reload the dialog.
  designer->setAttribute(Qt::WA_DeleteOnClose);
  designer->setWindowModality(Qt::WindowModal);
  designer->EditQuery(q);
  // The query's package over the first file of the selected project, when there are both.
  TAOptions_APackages_APackage* entry = nullptr;
  auto* packages = q->GetAPackages();
  for (packages->First(); !packages->Eol(); packages->Next())
    if (packages->GetAPackage()->GetPackageGuid() == q->GetAPackageLink()->GetPackageGuid())
      entry = packages->GetAPackage();
  TAWorkspace_AProjects_AProject* project = CurrentProject ? CurrentProject() : nullptr;
  if (entry && project && project->GetAFiles()->Count() > 0) {
    auto* files = project->GetAFiles();
    files->First();
    try {
      designer->OpenFile(files->GetAFile()->GetQualifiedName(), QVCreatePackage(*entry));
    } catch (const std::exception&) {
      // The designer opens empty; its Open button names a file then.
    }
  }
  // What the designer saved back into the query shows in the dialog when it closes.
  connect(designer, &QObject::destroyed, this, [this] { ObjectToForm(); });
  fDesigner = designer;
  designer->show();
}

TQVQueryDesigner* TQVEditQueryForm::Designer() const { return fDesigner; }

// Runs the query as typed and reports into the result label and hit table. The old hits and the
// red style are cleared first, so an early return can't leave a previous try's results on show.
void TQVEditQueryForm::tryQuery() {
  fTryHits->hide();
  fTryResult->setStyleSheet(QString());
  TAWorkspace_AProjects_AProject* project = CurrentProject ? CurrentProject() : nullptr;
  if (!project) {
    fTryResult->setText("Select a project in the workspace to try the query over its files.");
    return;
  }
  FormToObject();
  TAOptions_AQueries_AQuery* q = query();
  TAOptions_APackages_APackage* entry = nullptr;
  auto* packages = q->GetAPackages();
  for (packages->First(); !packages->Eol(); packages->Next())
    if (packages->GetAPackage()->GetPackageGuid() == q->GetAPackageLink()->GetPackageGuid())
      entry = packages->GetAPackage();
  if (!entry) {
    fTryResult->setText("Choose the query's package to try it.");
    return;
  }
  // The run fills the errors and hits of a copy of the project; the workspace's dirty flags are
  // put back, since nothing of it changes.
  std::vector<std::pair<TCodeGenBase*, bool>> dirty;
  // Records the project and every owner above it, since a change may mark those too.
  for (TCodeGenBase* o = project; o; o = o->Owner()) dirty.emplace_back(o, o->Dirty());
  try {
    TQVIntf<IQVMorvaneLanguagePackage> package;
    QVCreateInstance(entry->GetLibraryPath(), gIContext, package);
    if (!package)
      throw EQVError("Unable to retrieve package information (" + entry->GetLibraryPath() + ").");
    TQVProjectRunResult result;
    std::vector<std::string> events;
    std::string firstError;
    int errors = 0;
    {
      TAWorkspace_AProjects_AProject copy(nullptr);
      copy.CloneFrom(*project);
      result = QVRunProjectHits(gIContext, package.get(), &copy, q,
                                [&](const std::string& Event) { events.push_back(Event); });
      auto* log = copy.GetAErrors();
      errors = log->Count();
      log->First();
      if (!log->Eol()) firstError = log->GetAError()->GetReason();
    }
    const TQVHitTable& hits = result.Hits;
    // For a project P the text reads '1 hit in project "P":', '0 hits in project "P".' or, with 35
    // rows, '35 hits in project "P", the first 20 below.' Exactly 20 rows still end with a colon,
    // as all of them are shown.
    fTryResult->setText(QString("%1 hit%2 in project \"%3\"%4")
                            .arg(hits.Rows.size())
                            .arg(hits.Rows.size() == 1 ? "" : "s")
                            .arg(QString::fromUtf8(project->GetName()))
                            .arg(hits.Rows.size() > cTryRows
                                     ? QString(", the first %1 below.").arg(cTryRows)
                                     : QString(hits.Rows.empty() ? "." : ":")));
    fTryHits->clear();
    // clear() empties cells and headers but keeps the table's dimensions, so the rows are dropped
    // separately.
    fTryHits->setRowCount(0);
    fTryHits->setColumnCount(static_cast<int>(hits.Columns.size()));
    QStringList captions;
    for (const std::string& c : hits.Columns) captions << QString::fromUtf8(c);
    fTryHits->setHorizontalHeaderLabels(captions);
    for (size_t r = 0; r < hits.Rows.size() && r < cTryRows; ++r) {
      QStringList cells;
      for (const std::string& c : hits.Rows[r]) cells << QString::fromUtf8(c);
      QVAppendReportRow(fTryHits, cells, static_cast<int>(r));
    }
    fTryHits->setVisible(!hits.Rows.empty());
    // What went wrong in the run: the first logged error, or its last event when nothing hit.
    QString problem;
    if (errors > 0)
      problem = QString("%1 error%2, the first: %3")
                    .arg(errors)
                    .arg(errors == 1 ? "" : "s")
                    .arg(QString::fromUtf8(firstError));
    else if (hits.Rows.empty() && !events.empty())
      problem = QString::fromUtf8(events.back());
    if (!problem.isEmpty()) {
      fTryResult->setStyleSheet("color: #b00000;");
      // The problem is added after the hit count instead of replacing it, since a run can log
      // errors and still find hits.
      fTryResult->setText(fTryResult->text() + " " + problem);
    }
  } catch (const std::exception& e) {
    fTryResult->setStyleSheet("color: #b00000;");
    fTryResult->setText(QString::fromUtf8(e.what()));
  }
  // Reached after success and after a caught exception alike. Only objects that were clean before
  // are cleared: if the workspace was already dirty and the project was not, just the project is
  // reset and the pending changes stay marked.
  for (auto& [object, wasDirty] : dirty)
    if (!wasDirty) object->ClearDirty();
}
