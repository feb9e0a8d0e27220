#include "QVQueryForm.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "QVObjectSchema.h"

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
  connect(fColumns, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { fMenu->popup(fColumns->viewport()->mapToGlobal(At)); });
  connect(fColumns, &QTableWidget::itemSelectionChanged, this, &TQVEditQueryForm::updateActions);
  connect(fColumns, &QTableWidget::cellDoubleClicked, this, [this] {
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

  auto* fields = new QFormLayout;
  fields->setLabelAlignment(Qt::AlignRight);
  fields->addRow("Package", fPackage);
  fields->addRow("Template", fTemplate);
  fields->addRow("Name", fName);
  fields->addRow("Description", fDescription);
  fields->addRow("Where", fWhere);
  fields->addRow("Columns", columns);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(MakeButtons());
  resize(560, 480);
  updateActions();
}

QAction* TQVEditQueryForm::action(const char* Name) const {
  return findChild<QAction*>(QString::fromLatin1(Name));
}

TAOptions_AQueries_AQuery* TQVEditQueryForm::query() const {
  return static_cast<TAOptions_AQueries_AQuery*>(Object());
}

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
  fillColumns(0);
}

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

void TQVEditQueryForm::updateActions() {
  const bool selected = QVSelectedBagIndex(fColumns) >= 0;
  acEdit->setEnabled(selected);
  acRemove->setEnabled(selected);
  acMoveUp->setEnabled(selected);
  acMoveDown->setEnabled(selected);
}

void TQVEditQueryForm::addColumn() {
  auto* columns = query()->GetAColumns();
  auto* column = columns->AppendEmpty();
  const int at = columns->Index();
  if (!EditSubObject(*column)) {
    columns->MoveTo(at);
    columns->Remove();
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
  if (EditSubObject(*columns->GetAColumn())) fillColumns(at);
}

void TQVEditQueryForm::removeColumn() {
  const int at = QVSelectedBagIndex(fColumns);
  if (at < 0) return;
  auto* columns = query()->GetAColumns();
  columns->MoveTo(at);
  columns->Remove();
  fillColumns(at);
}

void TQVEditQueryForm::moveUp() {
  const int at = QVSelectedBagIndex(fColumns);
  if (at < 0) return;
  auto* columns = query()->GetAColumns();
  columns->MoveTo(at);
  columns->MoveCurrentTowardsHead();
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
