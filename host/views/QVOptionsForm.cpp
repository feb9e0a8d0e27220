/*
 * Builds the options dialog and carries out its list actions. The constructor lays out four pages
 * without data; ObjectToForm then points the queries at the copy's own packages and templates and
 * fills the lists. Each list row carries the index of its element in the bag, and the edit and
 * remove actions move the bag to that index, act on the current element and fill the list again.
 * The temp folder alone waits in its field until FormToObject. The destructor undoes the
 * relinking.
 */
#include "QVOptionsForm.h"

#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cctype>

#include "QVErrors.h"
#include "QVHostContext.h"
#include "QVObjectSchema.h"
#include "QVPackageF.h"
#include "QVSchemaReport.h"
#include "QVUtility.h"
#include "QVVerInfo.h"

namespace {

// Shared by all instances of the dialog; while it is empty, SchemaFolder works out a folder in the
// user's cache.
std::string gSchemaFolder;

/// The product's identity for a schema page written while no hub is running (tests).
class TQVFormIdentity final : public TQVIdentity {};

/// A page holding one titled group with a list, the buttons of its actions below it and a
/// pop-up menu of Menu on the list.
QWidget* listPage(QWidget* Parent, const QString& Group, QWidget* Above, QTableWidget* List,
                  const QList<QAction*>& Buttons, const QList<QAction*>& Menu) {
  auto* page = new QWidget(Parent);
  auto* group = new QGroupBox(Group, page);
  auto* inner = new QVBoxLayout(group);
  if (Above) inner->addWidget(Above);
  inner->addWidget(List);
  auto* row = new QHBoxLayout;
  // The stretch comes first and pushes the buttons to the right edge.
  row->addStretch();
  for (QAction* a : Buttons) row->addWidget(QVMakeActionButton(group, a));
  inner->addLayout(row);
  (new QVBoxLayout(page))->addWidget(group);
  auto* menu = new QMenu(List);
  menu->addActions(Menu);
  List->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports this position in viewport coordinates, so the mapping goes through the
  // viewport; mapping from the list itself would shift the menu by the header's height.
  QObject::connect(List, &QWidget::customContextMenuRequested, List,
                   [List, menu](QPoint At) { menu->popup(List->viewport()->mapToGlobal(At)); });
  return page;
}

}  // namespace

// The actions and lists made here are empty shells: no options are read before ObjectToForm.
TQVOptionsForm::TQVOptionsForm(TQVObjectEditor& Editor)
    : TQVEditDialog(Editor, "OptionsForm", "Environment Properties") {
  fPages = new QTabWidget(this);
  fPages->setObjectName("Pages");

  // General
  auto* general = new QWidget(fPages);
  fTempFolder = new QLineEdit(general);
  fTempFolder->setObjectName("TempFolder");
  auto* browse = new QPushButton("...", general);
  browse->setObjectName("acTempFolderButton");
  browse->setFixedWidth(32);
  connect(browse, &QPushButton::clicked, this, &TQVOptionsForm::browseTempFolder);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(fTempFolder);
  folderRow->addWidget(browse);
  auto* generalFields = new QFormLayout(general);
  generalFields->setLabelAlignment(Qt::AlignRight);
  generalFields->addRow("Temp Folder", folderRow);
  fPages->addTab(general, "General");

  // Packages
  fPackages = QVMakeReportList(this, "Packages", {{"Package", 230}, {"Location", 300}});
  acAddPackage = QVMakeListAction(fPackages, "acAddPackage", "Add", Qt::Key_Insert);
  acRemovePackage = QVMakeListAction(fPackages, "acRemovePackage", "Remove", Qt::Key_Delete);
  acViewPackageSchema = QVMakeListAction(fPackages, "acViewPackageSchema", "View Schema");
  connect(acAddPackage, &QAction::triggered, this, &TQVOptionsForm::addPackage);
  connect(acRemovePackage, &QAction::triggered, this, &TQVOptionsForm::removePackage);
  connect(acViewPackageSchema, &QAction::triggered, this, &TQVOptionsForm::viewPackageSchema);
  fPages->addTab(listPage(fPages, " Installed Packages ", nullptr, fPackages,
                          {acAddPackage, acRemovePackage, acViewPackageSchema},
                          {acAddPackage, acRemovePackage, acViewPackageSchema}),
                 "Packages");

  // Templates
  fTmpls = QVMakeReportList(this, "Templates", {{"Template", 200}, {"Description", 300}});
  acAddTmpls = QVMakeListAction(fTmpls, "acAddTmpls", "Add", Qt::Key_Insert);
  acEditTmpls = QVMakeListAction(fTmpls, "acEditTmpls", "Edit");
  acRemoveTmpls = QVMakeListAction(fTmpls, "acRemoveTmpls", "Remove", Qt::Key_Delete);
  connect(acAddTmpls, &QAction::triggered, this, &TQVOptionsForm::addTmpl);
  connect(acEditTmpls, &QAction::triggered, this, &TQVOptionsForm::editTmpl);
  connect(acRemoveTmpls, &QAction::triggered, this, &TQVOptionsForm::removeTmpl);
  // A double click bypasses the action, so its enabled state is checked here by hand.
  connect(fTmpls, &QTableWidget::cellDoubleClicked, this, [this] {
    if (acEditTmpls->isEnabled()) editTmpl();
  });
  fPages->addTab(
      listPage(fPages, " Installed Processing Templates ", nullptr, fTmpls,
               {acAddTmpls, acEditTmpls, acRemoveTmpls}, {acAddTmpls, acEditTmpls, acRemoveTmpls}),
      "Templates");

  // Queries
  fQueries = QVMakeReportList(this, "Queries", {{"Query", 230}, {"Package", 300}});
  fShowFor = new QComboBox(this);
  fShowFor->setObjectName("ShowQueriesFor");
  auto* showFor = new QWidget(this);
  auto* showForRow = new QHBoxLayout(showFor);
  showForRow->setContentsMargins(0, 0, 0, 0);
  showForRow->addWidget(new QLabel("Show queries for", showFor));
  showForRow->addWidget(fShowFor, 1);
  // activated comes only from a choice by the user. fillPackages can therefore clear and refill
  // the combo box without triggering this, but whoever calls it has to call fillQueries
  // afterwards.
  connect(fShowFor, &QComboBox::activated, this, &TQVOptionsForm::fillQueries);
  acAddQuery = QVMakeListAction(fQueries, "acAddQuery", "Add", Qt::Key_Insert);
  acEditQuery = QVMakeListAction(fQueries, "acEditQuery", "Edit");
  acRemoveQuery = QVMakeListAction(fQueries, "acRemoveQuery", "Remove", Qt::Key_Delete);
  connect(acAddQuery, &QAction::triggered, this, &TQVOptionsForm::addQuery);
  connect(acEditQuery, &QAction::triggered, this, &TQVOptionsForm::editQuery);
  connect(acRemoveQuery, &QAction::triggered, this, &TQVOptionsForm::removeQuery);
  connect(fQueries, &QTableWidget::cellDoubleClicked, this, [this] {
    if (acEditQuery->isEnabled()) editQuery();
  });
  fPages->addTab(
      listPage(fPages, " Available Queries ", showFor, fQueries,
               {acAddQuery, acEditQuery, acRemoveQuery}, {acAddQuery, acEditQuery, acRemoveQuery}),
      "Queries");

  for (QTableWidget* list : {fPackages, fTmpls, fQueries})
    connect(list, &QTableWidget::itemSelectionChanged, this, &TQVOptionsForm::updateActions);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fPages);
  layout->addWidget(MakeButtons());
  resize(560, 420);
  fPages->setCurrentIndex(0);
  // Nothing is selected yet, so this leaves only the Add actions enabled.
  updateActions();
}

// If ObjectToForm never ran there is nothing to restore. Otherwise the links to the copy's bags
// are dropped first and the saved ones put back in their old order. The saved pointers are not
// owned, so their targets must still exist at this point.
TQVOptionsForm::~TQVOptionsForm() {
  if (!fRelinked || !options()) return;
  TCodeGenBase* queries = options()->GetAQueries();
  queries->ClearLinks();
  for (TCodeGenBase* link : fQueryLinks) queries->ActivateLinkTo(link);
}

// Searches the whole tree of children by object name; null when no action has that name.
QAction* TQVOptionsForm::action(const char* Name) const {
  return findChild<QAction*>(QString::fromLatin1(Name));
}

// The cast is unchecked: the dialog must be opened on a TAOptions.
TAOptions* TQVOptionsForm::options() const { return static_cast<TAOptions*>(Object()); }

void TQVOptionsForm::ObjectToForm() {
  TAOptions* o = options();
  // The copy's queries look up packages and templates in the copy's bags while the dialog is
  // open, so a package or template added here is offered to a query at once.
  if (!fRelinked) {
    // Saved before ClearLinks, and only on the first call: a second pass would save the copy's own
    // bags as the original links, and the destructor would then restore the wrong ones.
    fQueryLinks = o->GetAQueries()->Links();
    o->GetAQueries()->ClearLinks();
    o->GetAQueries()->ActivateLinkTo(o->GetAPackages());
    o->GetAQueries()->ActivateLinkTo(o->GetATmpls());
    fRelinked = true;
  }
  fTempFolder->setText(QString::fromUtf8(o->GetAGeneral()->GetTempFolder()));
  // Packages come before queries, because fillPackages rebuilds the combo box whose choice
  // fillQueries reads.
  fillPackages();
  fillQueries();
  fillTmpls();
}

void TQVOptionsForm::FormToObject() {
  // The lists need nothing here, since their actions have already changed the bags.
  options()->GetAGeneral()->SetTempFolder(fTempFolder->text().toStdString());
}

void TQVOptionsForm::fillPackages() {
  // Remembers the row so that the selection stays at the same place after the rebuild; -1, no
  // current row, becomes the first row.
  const int keep = fPackages->currentRow();
  fPackages->setRowCount(0);
  fShowFor->clear();
  fShowFor->addItem("<all packages>");
  auto* packages = options()->GetAPackages();
  // Walking the bag moves its current element, which is why the actions call MoveTo before they
  // use one.
  for (packages->First(); !packages->Eol(); packages->Next()) {
    auto* p = packages->GetAPackage();
    QVAppendReportRow(fPackages,
                      {QString::fromUtf8(p->GetBaseLanguage()),
                       QFile::decodeName(QByteArray::fromStdString(p->GetLibraryPath()))},
                      packages->Index());
    // The combo box shows the language but keeps the package's guid as item data; fillQueries
    // filters by the guid.
    fShowFor->addItem(QString::fromUtf8(p->GetBaseLanguage()),
                      QString::fromUtf8(p->GetPackageGuid()));
  }
  // Goes back to all packages, so a filter on a package that has just been removed cannot linger.
  fShowFor->setCurrentIndex(0);
  QVSelectReportRow(fPackages, keep < 0 ? 0 : keep);
  updateActions();
}

void TQVOptionsForm::fillQueries() {
  const int keep = fQueries->currentRow();
  fQueries->setRowCount(0);
  // Decided by position, not by an empty guid: item 0 is the entry for all packages, and -1 means
  // an empty combo box.
  const bool all = fShowFor->currentIndex() <= 0;
  const std::string guid = fShowFor->currentData().toString().toStdString();
  auto* queries = options()->GetAQueries();
  for (queries->First(); !queries->Eol(); queries->Next()) {
    auto* q = queries->GetAQuery();
    if (!all && q->GetAPackageLink()->GetPackageGuid() != guid) continue;
    // The bag index goes with the row because the filter makes the two differ. If queries 0 and 2
    // belong to the chosen package, they stand in rows 0 and 1, and row 1 has to lead back to
    // query 2.
    QVAppendReportRow(fQueries,
                      {QString::fromUtf8(q->GetName()),
                       QString::fromUtf8(q->GetAPackageLink()->GetBaseLanguage())},
                      queries->Index());
  }
  QVSelectReportRow(fQueries, keep < 0 ? 0 : keep);
  updateActions();
}

void TQVOptionsForm::fillTmpls() {
  const int keep = fTmpls->currentRow();
  fTmpls->setRowCount(0);
  auto* tmpls = options()->GetATmpls();
  for (tmpls->First(); !tmpls->Eol(); tmpls->Next()) {
    auto* t = tmpls->GetATmpl();
    QVAppendReportRow(fTmpls,
                      {QString::fromUtf8(t->GetName()), QString::fromUtf8(t->GetDescription())},
                      tmpls->Index());
  }
  QVSelectReportRow(fTmpls, keep < 0 ? 0 : keep);
  updateActions();
}

// Runs on each change of selection and after each fill. The Add actions need no selection and are
// left alone.
void TQVOptionsForm::updateActions() {
  const bool package = QVSelectedBagIndex(fPackages) >= 0;
  acRemovePackage->setEnabled(package);
  acViewPackageSchema->setEnabled(package);
  const bool tmpl = QVSelectedBagIndex(fTmpls) >= 0;
  acEditTmpls->setEnabled(tmpl);
  acRemoveTmpls->setEnabled(tmpl);
  const bool query = QVSelectedBagIndex(fQueries) >= 0;
  acEditQuery->setEnabled(query);
  acRemoveQuery->setEnabled(query);
}

void TQVOptionsForm::addElement(TCodeGenBag& Bag, TCodeGenBase& Element) {
  // Relies on AppendEmpty having made the new element the current one. The index is kept because
  // the editor may move the bag before the answer is known; MoveTo then makes sure that Remove
  // takes the new element and no other.
  const int at = Bag.Index();
  std::unique_ptr<TQVObjectEditor> editor = FindObjectEditorForObject(Element, this);
  if (!editor->EditObject(Element)) {
    Bag.MoveTo(at);
    Bag.Remove();
  }
}

void TQVOptionsForm::editElement(TCodeGenBase& Element) {
  std::unique_ptr<TQVObjectEditor> editor = FindObjectEditorForObject(Element, this);
  // The answer is not needed: unlike in addElement, the element was there before and stays either
  // way.
  editor->EditObject(Element);
}

void TQVOptionsForm::addPackage() {
  auto* packages = options()->GetAPackages();
  addElement(*packages, *packages->AppendEmpty());
  fPackages->clearSelection();
  fillPackages();
  // New elements are appended, so the added package is in the last row.
  QVSelectReportRow(fPackages, fPackages->rowCount() - 1);
  // fillPackages has set the combo box back to all packages, and the query list has to follow.
  fillQueries();
}

void TQVOptionsForm::removePackage() {
  const int at = QVSelectedBagIndex(fPackages);
  // The action is disabled without a selection, but the method is public and can be called
  // directly.
  if (at < 0) return;
  auto* packages = options()->GetAPackages();
  packages->MoveTo(at);
  packages->Remove();
  fillPackages();
  fillQueries();
}

void TQVOptionsForm::addTmpl() {
  auto* tmpls = options()->GetATmpls();
  auto* tmpl = tmpls->AppendEmpty();
  // The guid is given before the editor opens, so the template already has it while being edited.
  tmpl->SetTmplGuid(QVCreateGuid());
  addElement(*tmpls, *tmpl);
  fillTmpls();
  QVSelectReportRow(fTmpls, fTmpls->rowCount() - 1);
}

void TQVOptionsForm::editTmpl() {
  const int at = QVSelectedBagIndex(fTmpls);
  if (at < 0) return;
  auto* tmpls = options()->GetATmpls();
  tmpls->MoveTo(at);
  editElement(*tmpls->GetATmpl());
  // Filled again even after a cancelled edit, which merely rebuilds the same rows.
  fillTmpls();
}

void TQVOptionsForm::removeTmpl() {
  const int at = QVSelectedBagIndex(fTmpls);
  if (at < 0) return;
  auto* tmpls = options()->GetATmpls();
  tmpls->MoveTo(at);
  tmpls->Remove();
  fillTmpls();
}

void TQVOptionsForm::addQuery() {
  auto* queries = options()->GetAQueries();
  addElement(*queries, *queries->AppendEmpty());
  // The filter stays as it is: a query given to a package other than the chosen one is added but
  // not listed until the choice changes.
  fillQueries();
}

void TQVOptionsForm::editQuery() {
  const int at = QVSelectedBagIndex(fQueries);
  if (at < 0) return;
  auto* queries = options()->GetAQueries();
  queries->MoveTo(at);
  editElement(*queries->GetAQuery());
  fillQueries();
}

void TQVOptionsForm::removeQuery() {
  const int at = QVSelectedBagIndex(fQueries);
  if (at < 0) return;
  auto* queries = options()->GetAQueries();
  queries->MoveTo(at);
  queries->Remove();
  // No other page shows queries, so this list alone is rebuilt.
  fillQueries();
}

void TQVOptionsForm::browseTempFolder() {
  QString folder = fTempFolder->text();
  // Changes the field only; the options get the folder in FormToObject.
  if (QVDialogHooks::BrowseFolder(this, "Select Temp Folder", folder)) fTempFolder->setText(folder);
}

// Holds for the whole process; an empty Folder brings the default back.
void TQVOptionsForm::SetSchemaFolder(const std::string& Folder) { gSchemaFolder = Folder; }

std::string TQVOptionsForm::SchemaFolder() {
  // Returned as it was set, perhaps without a final "/", so callers have to add one.
  if (!gSchemaFolder.empty()) return gSchemaFolder;
  std::string folder =
      QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
          .toStdString();
  if (folder.empty()) folder = QVGetTempFolder();
  if (folder.back() != '/') folder += '/';
  // With a cache at "/home/me/.cache" the result is "/home/me/.cache/morvane/schemas/". The folder
  // is only named here; viewPackageSchema creates it.
  return folder + "morvane/schemas/";
}

std::string TQVOptionsForm::SchemaFileName(const std::string& BaseLanguage) {
  std::string name;
  // Works byte by byte, unsigned because isalnum takes no negative values. "C++" gives "C__.html";
  // "../x" becomes ".._x" and, without its leading dots, "_x.html".
  for (unsigned char c : BaseLanguage) {
    const bool keep = std::isalnum(c) || c == ' ' || c == '-' || c == '_' || c == '.';
    name += keep ? static_cast<char>(c) : '_';
  }
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  // Reached for an empty name or one made of dots alone, such as "...".
  if (name.empty()) name = "package";
  return name + ".html";
}

void TQVOptionsForm::viewPackageSchema() {
  const int at = QVSelectedBagIndex(fPackages);
  if (at < 0) return;
  // Whatever fails below, from loading the library to writing the page, ends as a message in the
  // dialog and does not leave the slot.
  try {
    auto* packages = options()->GetAPackages();
    packages->MoveTo(at);
    auto* entry = packages->GetAPackage();
    TQVIntf<IQVMorvaneLanguagePackage> package;
    QVCreateInstance(entry->GetLibraryPath(), nullptr, package);
    if (!package)
      throw EQVError("Unable to retrieve package information (" + entry->GetLibraryPath() + ").");
    std::string folder = SchemaFolder();
    // The loop below makes a folder at each "/" after the first character, so the last folder is
    // created only if a "/" follows it: "/a/b/" gives "/a" and then "/a/b". For folders that exist
    // mkdir just fails, and its result is not looked at.
    if (folder.back() != '/') folder += '/';
    // Private to the user: the page names the user's packages.
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
      ::mkdir(folder.substr(0, at).c_str(), 0700);
    const std::string file = folder + SchemaFileName(entry->GetBaseLanguage());
    static TQVFormIdentity identity;
    QVYaccSchemaToHtml(package.get(), file, gIIdentity ? gIIdentity : &identity);
    // fromLocalFile takes the name as a path, so a blank in a language name needs no escaping
    // here.
    QVDialogHooks::OpenUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(file))));
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}
