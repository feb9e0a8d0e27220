/*
 * Runs a window in which a source file's parse tree is queried while both the source and the query
 * are edited. An edit restarts a single-shot timer; when the pause ends, post() hands a request to
 * a background worker, whose outcome comes back by a queued call to showOutcome(), and that
 * updates the tree pane, the editor's marks and the hit table. These views share the current tree,
 * the marked node numbers and a stale flag, so a change of tree has to renew the marks too.
 * OpenFile() creates the worker; until then a posted query just clears the display. Queries can
 * also be loaded from and saved to the options, or run over a project's files on a thread of their
 * own.
 */
#include "QVQueryDesigner.h"

#include <iconv.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStringListModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <fstream>

#include "QVErrors.h"
#include "QVObjectSchema.h"
#include "QVPackageResolution.h"
#include "QVQuery.h"
#include "QVSourceText.h"
#include "QVSyntaxView.h"
#include "QVUtility.h"
#include "QVWorkspaceBuild.h"

namespace {

/// How long typing must pause before the work starts.
constexpr int cQueryPauseMs = 150;
constexpr int cParsePauseMs = 300;
/// How long work must take before the window says it is working.
constexpr int cBusyShowMs = 120;

const QColor cHitColour(255, 226, 110);
// Marks hits kept on show after the source or the query failed; showResult() uses a darker shade
// of it for the hit table's text.
const QColor cStaleColour(222, 222, 222);

/// The editor's text in the code page Encoding (a name iconv knows), line breaks as CR LF; a
/// character the code page lacks is '?'.
std::string encodeWithIconv(const QString& Text, const std::string& Encoding) {
  // Encoding is the target and UTF-8 the input, because the text is cut into characters by their
  // UTF-8 lead bytes below.
  iconv_t cd = ::iconv_open(Encoding.c_str(), "UTF-8");
  const std::string utf8 = Text.toUtf8().toStdString();
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string s;
  s.reserve(utf8.size() + 64);
  // Takes one converted character per round; outLeft then tells how many of the 16 bytes stayed
  // unused.
  char buffer[16];
  for (size_t i = 0; i < utf8.size();) {
    // One character at a time, so that one the code page lacks becomes '?' alone.
    size_t n = 1;
    // The lead byte gives the length of the sequence: the euro sign is E2 82 AC, and 0xE2 lies
    // between 0xE0 and 0xF0, so three bytes go to iconv together.
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead >= 0xF0)
      n = 4;
    else if (lead >= 0xE0)
      n = 3;
    else if (lead >= 0xC0)
      n = 2;
    // Keeps a sequence that is cut short at the end from reaching past the string.
    n = std::min(n, utf8.size() - i);
    if (utf8[i] == '\n') {
      s += "\r\n";
    } else {
      // iconv moves these pointers and counts as it works, so each character gets fresh ones, and
      // the loop advances by n whether the conversion worked or not.
      char* in = const_cast<char*>(utf8.data() + i);
      size_t inLeft = n;
      char* out = buffer;
      size_t outLeft = sizeof buffer;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // The call with null pointers has put the converter back in its initial state, so a
      // character that failed cannot disturb this one.
      if (::iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1))
        s += '?';
      else
        s.append(buffer, sizeof buffer - outLeft);
    }
    i += n;
  }
  ::iconv_close(cd);
  return s;
}

/// The editor's text as the source's bytes, in the encoding it was read with: UTF-8 behind its
/// mark for a file that had one, UTF-8 when the project reads its sources so, else the project's
/// code page (Windows-1252 by default). A character the code page lacks is '?'.
std::string encodeSource(const QString& Text, bool Bom, const std::string& Encoding) {
  // The branches compare the canonical name, while encodeWithIconv() gets the name as it was
  // configured.
  const std::string canonical = QVCanonicalEncodingName(Encoding);
  if (Bom || canonical == "UTF8") {
    // A file that had a mark is written as UTF-8 whatever Encoding says. The editor's line breaks
    // are single '\n' characters, so CR LF is put back first.
    QString crlf = Text;
    crlf.replace('\n', "\r\n");
    return (Bom ? "\xEF\xBB\xBF" : "") + crlf.toUtf8().toStdString();
  }
  if (canonical != "WINDOWS1252") return encodeWithIconv(Text, Encoding);
  // The reverse of the source decoder, built once on the first call: each byte from 0x80 to 0xFF
  // is decoded and the pair is kept the other way round. Byte 0xE9 is é in Windows-1252, so it
  // gives the pair (U+00E9, 0xE9). Using the decoder itself keeps reading and writing in
  // agreement.
  static const std::vector<std::pair<char16_t, char>> upper = [] {
    std::vector<std::pair<char16_t, char>> map;
    for (int b = 0x80; b <= 0xFF; ++b) {
      // A byte that decodes to the replacement character U+FFFD stands for nothing and gets no
      // entry.
      const TQVDecodedLine d = QVDecodeSourceLine(std::string(1, char(b)), false);
      if (d.Text.size() == 1 && d.Text[0] != QChar(0xFFFD))
        map.emplace_back(d.Text[0].unicode(), char(b));
    }
    return map;
  }();
  std::string s;
  s.reserve(static_cast<size_t>(Text.size()) + 64);
  for (QChar c : Text) {
    const char16_t u = c.unicode();
    if (u == '\n') {
      s += "\r\n";
    } else if (u < 0x80) {
      s += char(u);
    } else {
      // Stays '?' when the table has no entry for the character; the search goes through at most
      // 128 pairs.
      char b = '?';
      for (const auto& [ch, byte] : upper)
        if (ch == u) b = byte;
      s += b;
    }
  }
  return s;
}

}  // namespace

/// The tree pane's model over the designer's tree: one row per node, with its name, number and
/// line; hits painted in the hit colour, hits of an earlier query greyed.
class TQVDesignerTreeModel : public QAbstractItemModel {
 public:
  explicit TQVDesignerTreeModel(QObject* Parent) : QAbstractItemModel(Parent) {}

  // The model borrows the tree, so SetTree(nullptr) must come before the tree is freed. The node's
  // number is the internal id of its index, and its row is worked out here once for parent() and
  // IndexOf(): if node 0 has the children 3 and 7, fRow[3] is 0 and fRow[7] is 1. The marks are
  // cleared, so SetMarks() has to follow.
  void SetTree(const TQVDesignerTree* Tree) {
    beginResetModel();
    fTree = Tree;
    fRoots.clear();
    // Both vectors get one entry per node, and none without a tree, so the range checks in
    // SetMarks() and IndexOf() then refuse any number.
    fRow.assign(Tree ? Tree->Nodes().size() : 0, 0);
    fMark.assign(fRow.size(), 0);
    if (Tree) {
      const auto& nodes = Tree->Nodes();
      for (size_t i = 0; i < nodes.size(); ++i) {
        // A negative Parent makes the node a root; roots take their rows in the order of the
        // nodes.
        if (nodes[i].Parent < 0) {
          fRow[i] = static_cast<int>(fRoots.size());
          fRoots.push_back(static_cast<int>(i));
        }
        for (size_t k = 0; k < nodes[i].Children.size(); ++k)
          fRow[static_cast<size_t>(nodes[i].Children[k])] = static_cast<int>(k);
      }
    }
    endResetModel();
  }
  // Replaces all marks at once, with one Stale flag for the whole set; numbers outside the tree
  // are ignored.
  void SetMarks(const std::vector<int>& Nodes, bool Stale) {
    std::fill(fMark.begin(), fMark.end(), 0);
    for (int n : Nodes)
      if (n >= 0 && static_cast<size_t>(n) < fMark.size()) fMark[size_t(n)] = Stale ? 2 : 1;
    if (!fRow.empty()) emit dataChanged(QModelIndex(), QModelIndex());  // repaints the whole view
    emit layoutChanged();
  }
  // Turns a node number into an index the view can select, expand or scroll to. Without a tree, or
  // for a number out of range, the index is invalid.
  QModelIndex IndexOf(int Node) const {
    if (!fTree || Node < 0 || static_cast<size_t>(Node) >= fRow.size()) return {};
    return createIndex(fRow[size_t(Node)], 0, quintptr(Node));
  }
  // The reverse of IndexOf(); an invalid index gives -1, which selectNodeText() ignores.
  static int NodeOf(const QModelIndex& Index) {
    return Index.isValid() ? static_cast<int>(Index.internalId()) : -1;
  }

  // Looks the row up in the parent's child list, or among the roots for an invalid parent, and
  // stores the node number found there in the index.
  QModelIndex index(int Row, int Column, const QModelIndex& Parent) const override {
    if (!fTree || Row < 0) return {};
    const std::vector<int>& list =
        Parent.isValid() ? fTree->Nodes()[size_t(NodeOf(Parent))].Children : fRoots;
    if (static_cast<size_t>(Row) >= list.size()) return {};
    return createIndex(Row, Column, quintptr(list[size_t(Row)]));
  }
  // A node knows its parent but not its own row, so the parent's row comes from fRow; a root
  // answers with an invalid index, as Qt expects at the top level.
  QModelIndex parent(const QModelIndex& Child) const override {
    if (!Child.isValid() || !fTree) return {};
    const int p = fTree->Nodes()[size_t(NodeOf(Child))].Parent;
    return p < 0 ? QModelIndex() : createIndex(fRow[size_t(p)], 0, quintptr(p));
  }
  int rowCount(const QModelIndex& Parent) const override {
    if (!fTree) return 0;
    if (!Parent.isValid()) return static_cast<int>(fRoots.size());
    // By Qt's convention only the first column of a row has children.
    if (Parent.column() > 0) return 0;
    return static_cast<int>(fTree->Nodes()[size_t(NodeOf(Parent))].Children.size());
  }
  int columnCount(const QModelIndex&) const override { return 1; }
  QVariant headerData(int, Qt::Orientation O, int Role) const override {
    if (O != Qt::Horizontal || Role != Qt::DisplayRole) return {};
    return QString("Node   number   line");
  }
  QVariant data(const QModelIndex& Index, int Role) const override {
    if (!Index.isValid() || !fTree) return {};
    const int n = NodeOf(Index);
    const TQVDesignerNode& node = fTree->Nodes()[size_t(n)];
    if (Role == Qt::DisplayRole) {
      // One column, so that deep nodes keep their number and line in sight.
      QString text = node.Name.empty() ? QString("(unnamed)") : QString::fromStdString(node.Name);
      if (node.Token) {
        QString value = QString::fromStdString(node.Text);
        // A real line break would make the row taller, yet the view is told that all rows have the
        // same height. The escapes are put in before the length is measured, and a value over 40
        // characters is cut to 37 plus three dots.
        value.replace('\r', "\\r").replace('\n', "\\n");
        if (value.size() > 40) value = value.left(37) + "...";
        text += "  \"" + value + "\"";
      }
      text += QString("   %1").arg(node.Id);
      if (node.Line > 0) text += QString("   line %1").arg(node.Line);
      return text;
    }
    if (Role == Qt::BackgroundRole && fMark[size_t(n)])
      return fMark[size_t(n)] == 1 ? cHitColour : cStaleColour;
    if (Role == Qt::ForegroundRole && fMark[size_t(n)] == 2) return QColor(110, 110, 110);
    return {};
  }

 private:
  // Not owned: the designer holds the shared pointer. Null while no tree is shown.
  const TQVDesignerTree* fTree = nullptr;
  // The nodes without a parent, in tree order; they are the rows under the invalid index.
  std::vector<int> fRoots;
  std::vector<int> fRow;    ///< each node's row under its parent
  std::vector<char> fMark;  ///< 1: hit, 2: hit of an earlier query
};

// The project is passed as a function and asked for whenever it is needed, so it may change or be
// absent while the window is open. The designer starts with an empty tree, so the slots have one
// to read before a file is opened.
TQVQueryDesigner::TQVQueryDesigner(TAOptions* Options,
                                   std::function<TAWorkspace_AProjects_AProject*()> Project,
                                   QWidget* Parent)
    : QWidget(Parent, Qt::Window),
      fOptions(Options),
      fProject(std::move(Project)),
      fDesignerTree(std::make_shared<TQVDesignerTree>()) {
  setObjectName("queryDesigner");
  setWindowTitle("Query Designer");
  resize(1200, 760);
  auto* layout = new QVBoxLayout(this);

  auto* bar = new QHBoxLayout;
  auto* open = new QPushButton("Open...", this);
  fFileLabel = new QLabel("No file", this);
  fFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* copy = new QPushButton("Copy XPath", this);
  auto* saveNew = new QPushButton("Save as New Query...", this);
  fSaveBack = new QPushButton("Save", this);
  // Save needs a query to write to, which EditQuery() or SaveAsNew() provides.
  fSaveBack->setEnabled(false);
  auto* run = new QPushButton("Run on Project", this);
  run->setObjectName("designerRunButton");
  fRunButton = run;
  bar->addWidget(open);
  bar->addWidget(fFileLabel, 1);
  bar->addWidget(copy);
  bar->addWidget(saveNew);
  bar->addWidget(fSaveBack);
  bar->addWidget(run);
  layout->addLayout(bar);

  auto* split = new QSplitter(Qt::Horizontal, this);
  // This first editor has no edit signals connected; OpenFile() replaces it with one made for the
  // file's highlighter.
  fSource = new TSyntaxListBox(split, nullptr);
  fSource->setReadOnly(false);
  fTree = new QTreeView(split);
  fTree->setObjectName("designerTree");
  fModel = new TQVDesignerTreeModel(fTree);
  fTree->setModel(fModel);
  fTree->setUniformRowHeights(true);
  fTree->setIndentation(12);
  // The single column keeps a fixed width of 1600 instead of fitting the pane, so that deep rows
  // can be reached with the horizontal scroll bar, which showInTree() also moves.
  fTree->header()->setStretchLastSection(false);
  fTree->header()->resizeSection(0, 1600);
  split->addWidget(fSource);
  split->addWidget(fTree);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);

  auto* query = new QWidget(this);
  auto* q = new QVBoxLayout(query);
  q->setContentsMargins(0, 0, 0, 0);
  auto* whereRow = new QHBoxLayout;
  whereRow->addWidget(new QLabel("Where:", query));
  fWhere = new QLineEdit(query);
  fWhere->setObjectName("designerWhere");
  fWhere->setPlaceholderText("//r[<%with_stmt%>]");
  whereRow->addWidget(fWhere, 1);
  fBusyLabel = new QLabel("Evaluating the query...", query);
  fBusyLabel->setObjectName("designerBusy");
  fBusyLabel->setVisible(false);
  whereRow->addWidget(fBusyLabel);
  q->addLayout(whereRow);
  fMessage = new QLabel(query);
  fMessage->setObjectName("designerMessage");
  fMessage->setWordWrap(true);
  fMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  q->addWidget(fMessage);
  auto* lists = new QSplitter(Qt::Horizontal, query);
  auto* colsPane = new QWidget(lists);
  auto* c = new QVBoxLayout(colsPane);
  c->setContentsMargins(0, 0, 0, 0);
  fColumns = new QTableWidget(0, 2, colsPane);
  fColumns->setHorizontalHeaderLabels({"Column", "What"});
  fColumns->horizontalHeader()->setStretchLastSection(true);
  fColumns->verticalHeader()->hide();
  c->addWidget(fColumns, 1);
  auto* colButtons = new QHBoxLayout;
  auto* add = new QPushButton("Add Column", colsPane);
  auto* remove = new QPushButton("Remove Column", colsPane);
  colButtons->addWidget(add);
  colButtons->addWidget(remove);
  colButtons->addStretch(1);
  c->addLayout(colButtons);
  fHits = new QTableWidget(0, 0, lists);
  fHits->setObjectName("designerHits");
  fHits->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fHits->setSelectionBehavior(QAbstractItemView::SelectRows);
  fHits->horizontalHeader()->setStretchLastSection(true);
  auto* scopePane = new QWidget(lists);
  auto* sp = new QVBoxLayout(scopePane);
  sp->setContentsMargins(0, 0, 0, 0);
  fScope = new QTableWidget(0, 2, scopePane);
  fScope->setObjectName("designerScope");
  fScope->setHorizontalHeaderLabels({"File", "Hits"});
  fScope->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fScope->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  fScope->verticalHeader()->hide();
  sp->addWidget(fScope, 1);
  fRunSummary = new QLabel(scopePane);
  fRunSummary->setObjectName("designerRunSummary");
  fRunSummary->setWordWrap(true);
  sp->addWidget(fRunSummary);
  fRunProgress = new QProgressBar(scopePane);
  fRunProgress->setObjectName("designerRunProgress");
  fRunProgress->setRange(0, 100);
  fRunProgress->setVisible(false);
  sp->addWidget(fRunProgress);
  lists->addWidget(colsPane);
  lists->addWidget(fHits);
  lists->addWidget(scopePane);
  lists->setStretchFactor(0, 2);
  lists->setStretchFactor(1, 3);
  lists->setStretchFactor(2, 2);
  q->addWidget(lists, 1);

  auto* vertical = new QSplitter(Qt::Vertical, this);
  vertical->addWidget(split);
  vertical->addWidget(query);
  vertical->setStretchFactor(0, 3);
  vertical->setStretchFactor(1, 2);
  layout->addWidget(vertical, 1);

  fCompleter = new QCompleter(new QStringListModel(this), this);
  // The completer is attached with setWidget() and not installed in the line edit, which would
  // complete the whole text. Here just the name after "<%" is completed, so updateCompletion() and
  // insertCompletion() do the prefix and the insertion.
  fCompleter->setWidget(fWhere);
  fCompleter->setCaseSensitivity(Qt::CaseInsensitive);
  fCompleter->setCompletionMode(QCompleter::PopupCompletion);
  connect(fCompleter, qOverload<const QString&>(&QCompleter::activated), this,
          &TQVQueryDesigner::insertCompletion);

  fParseTimer = new QTimer(this);
  fParseTimer->setSingleShot(true);
  fParseTimer->setInterval(cParsePauseMs);
  // Sends the editor's text together with the query; the view is not asked to jump to the first
  // hit.
  connect(fParseTimer, &QTimer::timeout, this, [this] { post(true, false); });
  fQueryTimer = new QTimer(this);
  fQueryTimer->setSingleShot(true);
  fQueryTimer->setInterval(cQueryPauseMs);
  // Sends the query alone and asks for its first hit to be shown.
  connect(fQueryTimer, &QTimer::timeout, this, [this] { post(false, true); });
  // Work that takes a while says so; quick work does not make the label flicker.
  fBusyTimer = new QTimer(this);
  fBusyTimer->setSingleShot(true);
  fBusyTimer->setInterval(cBusyShowMs);
  // Busy() is asked again when the timer fires, since the work may be finished while its outcome
  // still waits among the window's events.
  connect(fBusyTimer, &QTimer::timeout, this, [this] {
    fBusyLabel->setText(fSourcePosted ? "Parsing the source..." : "Evaluating the query...");
    fBusyLabel->setVisible(Busy());
  });
  fRunTimer = new QTimer(this);
  fRunTimer->setInterval(100);
  // The window reads the progress ten times a second, so the run's thread has no need to touch a
  // widget.
  connect(fRunTimer, &QTimer::timeout, this, [this] {
    if (fRun) fRunProgress->setValue(fRun->Progress());
  });

  // textEdited comes from the user's typing and not from setText(), so code that sets the text
  // calls queryEdited() itself.
  connect(fWhere, &QLineEdit::textEdited, this, [this] {
    queryEdited();
    updateCompletion();
  });
  connect(fColumns, &QTableWidget::itemChanged, this, &TQVQueryDesigner::queryEdited);
  connect(add, &QPushButton::clicked, this, [this] {
    // The new column is named after its place: with two rows present it becomes Column3. Its
    // expression starts as ".".
    const int row = fColumns->rowCount();
    fColumns->insertRow(row);
    fColumns->setItem(row, 0, new QTableWidgetItem(QString("Column%1").arg(row + 1)));
    fColumns->setItem(row, 1, new QTableWidgetItem("."));
    queryEdited();
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    if (fColumns->currentRow() >= 0) fColumns->removeRow(fColumns->currentRow());
    queryEdited();
  });
  connect(fTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Current) {
            // When the code itself moves the tree's current row, as caretMoved() does, the editor
            // must not follow, or the caret the user has just placed would turn into a selection.
            if (!fSyncing) selectNodeText(TQVDesignerTreeModel::NodeOf(Current));
          });
  connect(fHits, &QTableWidget::currentCellChanged, this, [this](int Row) {
    // A row of the hit table is the position of its node in fMarked, so the table and the vector
    // must keep the same order. Row is -1 when there is no current cell.
    if (Row >= 0 && static_cast<size_t>(Row) < fMarked.size()) {
      const int node = fMarked[size_t(Row)];
      selectNodeText(node);
      // selectNodeText() may have lowered the flag at its end, so it is raised again here for the
      // tree's own change of row.
      fSyncing = true;
      fTree->setCurrentIndex(fModel->IndexOf(node));
      showInTree(node);
      fSyncing = false;
    }
  });
  connect(open, &QPushButton::clicked, this, [this] {
    const QString name = QFileDialog::getOpenFileName(this, "Open Source File");
    if (name.isEmpty()) return;
    // Exceptions must not pass through Qt's event loop, so each button that can fail turns them
    // into a message box.
    try {
      OpenFile(name.toStdString());
    } catch (const std::exception& e) {
      QMessageBox::warning(this, windowTitle(), QString::fromStdString(e.what()));
    }
  });
  connect(copy, &QPushButton::clicked, this, [this] { CopyXPath(); });
  connect(saveNew, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, "Save as New Query", "Name:", QLineEdit::Normal, "", &ok);
    if (!ok || name.trimmed().isEmpty()) return;
    try {
      SaveAsNew(name.trimmed().toStdString());
    } catch (const std::exception& e) {
      QMessageBox::warning(this, windowTitle(), QString::fromStdString(e.what()));
    }
  });
  connect(fSaveBack, &QPushButton::clicked, this, [this] {
    try {
      SaveBack();
    } catch (const std::exception& e) {
      QMessageBox::warning(this, windowTitle(), QString::fromStdString(e.what()));
    }
  });
  // One button serves for both; its label is changed when a run starts and when it ends.
  connect(run, &QPushButton::clicked, this, [this] {
    if (ProjectRunBusy())
      CancelRunOnProject();
    else
      StartRunOnProject();
  });

  SetQuery("", {{"Line", "@ln"}});
}

TQVQueryDesigner::~TQVQueryDesigner() {
  // The threads stop first: nothing of theirs reaches this object once it goes.
  fRun.reset();
  fWorker.reset();
  // The child widgets die after this object: their signals must no longer reach its slots.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
  // The views outlive the tree they show by a moment: they forget it first.
  fModel->SetTree(nullptr);
}

// Replaces the editor, the worker and the tree by those of another file. The new text is loaded
// and the temporary folder made before the old worker stops, so an exception from either step
// leaves the previous file on show. From there on the order matters: stop the worker, exchange
// what it used, then start the new one.
void TQVQueryDesigner::OpenFile(const std::string& FileName,
                                TQVIntf<IQVMorvaneLanguagePackage> IPackage) {
  if (!IPackage) {
    if (!fOptions) throw EQVError("Unable to find a package for the file (" + FileName + ").");
    TAOptions_APackages_APackage* p = QVPackageForFile(*fOptions, FileName, nullptr);
    IPackage = QVCreatePackage(*p);
  }
  // The file is read and parsed as a run of the project reads it.
  TAWorkspace_AProjects_AProject* project = fProject ? fProject() : nullptr;
  // Without a project the default options apply.
  TQVProcessingOptions processing =
      project ? TQVProcessingOptions::FromProject(*project->GetAOptions()) : TQVProcessingOptions();
  // An encoding name that is not known is dropped here once, so that loading the text, parsing it
  // and encoding the edited text all work from the same choice.
  if (!QVIsKnownEncoding(processing.Encoding)) processing.Encoding.clear();
  TQVIntf<TQVMorvaneProcessingOptions> iOptions(new TQVMorvaneProcessingOptions(processing));
  // The viewer's highlighter colours the text as it was opened.
  TQVIntf<IQVSyntaxHighlight> h;
  {
    TQVIntf<IQVMorvaneProcessingInfo> info;
    TWideString url{std::string_view(FileName)};
    // When the package offers no highlighter for the file, the editor is created with none.
    if (!IPackage->CreateSyntaxHighlighterForUrl(url.get(), nullptr, iOptions.get(), h.out(),
                                                 info.out()))
      h = nullptr;
  }
  // The window is the parent until the splitter takes the view over, so a failure has to delete it
  // by hand, or it would stay behind as a stray child.
  auto* view = new TSyntaxListBox(this, h);
  try {
    view->LoadFromFile(FileName, processing.Encoding);
  } catch (...) {
    delete view;
    throw;
  }
  // QTemporaryDir removes its folder when it is destroyed, so the lifetime of fTemp decides how
  // long the folder exists.
  auto temp = std::make_unique<QTemporaryDir>();
  if (!temp->isValid()) {
    delete view;
    throw EQVError("Unable to create a temporary folder for the designer.");
  }
  const std::string bytes = QVReadWholeFile(FileName);
  // The worker of the last file stops before anything it uses goes.
  fWorker.reset();
  // This assignment also removes the last file's temporary folder.
  fTemp = std::move(temp);
  // Keeps the file's own name inside the temporary folder: /src/main.py becomes main.py there. The
  // worker and the highlighter are given this path.
  fParsed = QDir(fTemp->path())
                .filePath(QFileInfo(QString::fromStdString(FileName)).fileName())
                .toStdString();
  // Remembered so that encodeSource() puts the same three bytes in front of the edited text. A
  // file shorter than three bytes simply does not match.
  fBom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  fProcessing = processing;
  fIPackage = IPackage;
  fFileName = FileName;
  view->setReadOnly(false);
  // The editor's parent is the splitter, which this cast relies on. replaceWidget() does not
  // delete the widget it takes out, so the old editor is deleted here.
  auto* split = static_cast<QSplitter*>(fSource->parentWidget());
  split->replaceWidget(split->indexOf(fSource), view);
  delete fSource;
  fSource = view;
  // Connected after the text was loaded, so loading does not count as an edit and starts no parse.
  connect(fSource, &QPlainTextEdit::textChanged, this, &TQVQueryDesigner::sourceEdited);
  connect(fSource, &QPlainTextEdit::cursorPositionChanged, this, &TQVQueryDesigner::caretMoved);
  fFileLabel->setText(QString::fromStdString(FileName));
  fSource->moveCursor(QTextCursor::Start);
  fSource->horizontalScrollBar()->setValue(0);
  split->setSizes({650, 550});
  // The model lets go of the old tree first, because the next assignment may free it.
  fModel->SetTree(nullptr);
  fDesignerTree = std::make_shared<TQVDesignerTree>();
  fMarked.clear();
  fHits->setRowCount(0);
  showMarks();
  // Outcomes of the previous worker may still be queued; they carry the old serial, and
  // showOutcome() drops them.
  const uint64_t serial = ++fWorkerSerial;
  fWorker = std::make_unique<TQVDesignerWorker>(
      fIPackage, fParsed, fProcessing, fDesignerTree,
      [this, serial](std::shared_ptr<const TQVDesignerOutcome> Outcome) {
        // On the worker's thread: the window takes the outcome on its own (dropped with it).
        QMetaObject::invokeMethod(
            this, [this, serial, Outcome] { showOutcome(serial, Outcome); }, Qt::QueuedConnection);
      });
  // Goes back along with the worker, since the source versions compared in showOutcome() come from
  // it.
  fSourceShown = 0;
  // The file as it is on disk is the first source the worker parses.
  TQVDesignerRequest first;
  first.Source = bytes;
  // With an empty condition the request carries no query.
  if (!fWhere->text().trimmed().isEmpty()) {
    first.Where = fWhere->text().toStdString();
    first.Columns = columns();
  }
  // The request below already holds the source and the query, so pauses still running must not
  // post them again.
  fQueryTimer->stop();
  fParseTimer->stop();
  fPosted = fWorker->Post(std::move(first));
  // The first outcome of a newly opened file may scroll to its first hit.
  fPostedShowFirst = true;
  fSourcePosted = true;
  fBusyTimer->start();
  QStringList list;
  // The names the package offers become the completions after "<%".
  for (const auto& n : QVDesignerNames(fIPackage.get())) list << QString::fromStdString(n);
  static_cast<QStringListModel*>(fCompleter->model())->setStringList(list);
}

// Keeps a plain pointer to the query, which has to stay alive while it is edited here. Null
// detaches the query and disables Save but leaves the text in the window. The stored attribute
// text is turned into XPath for editing; SaveBack() converts it the other way.
void TQVQueryDesigner::EditQuery(TAOptions_AQueries_AQuery* AQuery) {
  fQuery = AQuery;
  fSaveBack->setEnabled(AQuery != nullptr);
  if (!AQuery) return;
  TQVDesignerColumns cols;
  auto* list = AQuery->GetAColumns();
  for (list->First(); !list->Eol(); list->Next())
    cols.emplace_back(list->GetAColumn()->GetName(),
                      QVAttributeTextToXPath(list->GetAColumn()->GetWhat()));
  SetQuery(QVAttributeTextToXPath(AQuery->GetWhere()), cols);
}

void TQVQueryDesigner::SetQuery(const std::string& Where, const TQVDesignerColumns& Columns) {
  // Each setItem() would emit itemChanged and so call queryEdited(); with the signals blocked, the
  // single call at the end covers the whole change.
  fColumns->blockSignals(true);
  fColumns->setRowCount(0);
  for (const auto& [name, what] : Columns) {
    const int row = fColumns->rowCount();
    fColumns->insertRow(row);
    fColumns->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(name)));
    fColumns->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(what)));
  }
  fColumns->blockSignals(false);
  fWhere->setText(QString::fromStdString(Where));
  queryEdited();
}

TQVDesignerColumns TQVQueryDesigner::columns() const {
  TQVDesignerColumns cols;
  for (int r = 0; r < fColumns->rowCount(); ++r) {
    // A cell that was never filled has no item and counts as an empty string, so the list keeps
    // one entry per table row.
    const auto* n = fColumns->item(r, 0);
    const auto* w = fColumns->item(r, 1);
    cols.emplace_back(n ? n->text().toStdString() : "", w ? w->text().toStdString() : "");
  }
  return cols;
}

// Each edit starts the pause again. While it runs, caretMoved() does nothing.
void TQVQueryDesigner::sourceEdited() { fParseTimer->start(); }

void TQVQueryDesigner::queryEdited() {
  // A key typed while the timer runs starts the pause again: only the last text is evaluated.
  fQueryTimer->start();
}

// Parses at once and returns when the outcome is on show. The timer is stopped first, or the same
// text would be posted a second time after the pause.
void TQVQueryDesigner::ReparseNow() {
  fParseTimer->stop();
  post(true, false);
  WaitForWorker();
}

void TQVQueryDesigner::EvaluateNow() {
  fQueryTimer->stop();
  post(false, true);
  WaitForWorker();
}

// Blocks the window's thread until the worker is done, then delivers the queued calls meant for
// this object, leaving other pending events alone.
void TQVQueryDesigner::WaitForWorker() {
  if (!fWorker) return;
  fWorker->Wait();
  // The outcome waits among the window's events: it is shown now.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool TQVQueryDesigner::Busy() const { return fWorker && fWorker->Busy(); }

// Posts a request made from what the window holds now. The generation it returns becomes the one
// showOutcome() accepts, so outcomes still under way for earlier requests are ignored when they
// arrive.
void TQVQueryDesigner::post(bool WithSource, bool ShowFirst) {
  if (!fWorker) {
    // Nothing to evaluate on: an empty query clears what the window shows.
    fMarked.clear();
    fStale = false;
    fMessage->clear();
    fHits->setRowCount(0);
    showMarks();
    return;
  }
  TQVDesignerRequest request;
  if (WithSource) {
    request.Source = encodeSource(fSource->toPlainText(), fBom, fProcessing.Encoding);
    // Stays raised until an outcome is accepted, even if a query alone is posted in between. Until
    // then caretMoved() holds back and the busy label speaks of parsing.
    fSourcePosted = true;
  }
  // A condition of nothing but blanks counts as no query, and the outcome then clears the hits.
  if (!fWhere->text().trimmed().isEmpty()) {
    request.Where = fWhere->text().toStdString();
    request.Columns = columns();
  }
  fPosted = fWorker->Post(std::move(request));
  // A query typed shows its first hit even when a later source edit's request overtakes it.
  fPostedShowFirst = fPostedShowFirst || ShowFirst;
  // A timer already running is left alone: starting it again with each request would let steady
  // typing put the label off again and again.
  if (!fBusyTimer->isActive() && !fBusyLabel->isVisible()) fBusyTimer->start();
}

void TQVQueryDesigner::showOutcome(uint64_t Serial,
                                   const std::shared_ptr<const TQVDesignerOutcome>& Outcome) {
  // Only the newest request's outcome of this file's worker is shown.
  if (Serial != fWorkerSerial || Outcome->Generation != fPosted) return;
  ++fOutcomesShown;
  fBusyTimer->stop();
  fBusyLabel->setVisible(false);
  fSourcePosted = false;
  // Reads the wish and lowers it in one step, so that a later re-parse does not jump to the first
  // hit again.
  const bool showFirst = std::exchange(fPostedShowFirst, false);
  // Compares the pointers: when the tree is the one already shown, the model is not reset and the
  // rows the user has opened stay open.
  const bool newTree = Outcome->Tree != fDesignerTree;
  if (newTree) {
    // The model must forget the old tree before the assignment, which may free it; the node
    // numbers in fMarked belong to that tree and are cleared as well.
    fModel->SetTree(nullptr);
    fDesignerTree = Outcome->Tree;
    fModel->SetTree(fDesignerTree.get());
    fMarked.clear();
    // The new tree opens its top levels and where the hits are, before any hit is shown.
    fTree->expandToDepth(1);
    if (Outcome->Evaluated && Outcome->Result.Ok) {
      // Opens the ancestors of at most the first 50 hits. For a hit 9 whose parent is 4, itself
      // under root 0, the walk opens 4, then 0, and stops at the root's negative parent.
      const std::vector<int>& hits = Outcome->Result.Nodes;
      for (size_t i = 0; i < hits.size() && i < 50; ++i)
        for (int p = fDesignerTree->Nodes()[size_t(hits[i])].Parent; p >= 0;
             p = fDesignerTree->Nodes()[size_t(p)].Parent)
          fTree->expand(fModel->IndexOf(p));
    }
    // A re-parse while typing in the source does not move the view sideways.
    if (!showFirst) fTree->horizontalScrollBar()->setValue(0);
  }
  // The colours are renewed once per version of the source.
  if (Outcome->SourceVersion != fSourceShown) {
    fSourceShown = Outcome->SourceVersion;
    // The colours follow the edited text: a highlighter made for it, as the viewer makes one.
    if (Outcome->Highlighter)
      fSource->Recolour(Outcome->Highlighter, fParsed, fProcessing.Encoding);
  }
  fShownWhere = Outcome->Evaluated ? fWhere->text().toStdString() : std::string();
  if (!Outcome->SourceError.empty()) {
    // The last tree stays, its hits greyed, until the source parses again.
    if (Outcome->Evaluated && Outcome->Result.Ok) fMarked = Outcome->Result.Nodes;
    // The label shows rich text, so the error is escaped; a '<' in it would otherwise be read as
    // markup.
    fMessage->setText("<font color=red>Source: " +
                      QString::fromStdString(Outcome->SourceError).toHtmlEscaped() + "</font>");
    fStale = true;
    showMarks();
    return;
  }
  if (!Outcome->Evaluated) {
    fMarked.clear();
    fStale = false;
    fMessage->clear();
    fHits->setRowCount(0);
    showMarks();
  } else {
    showResult(Outcome->Result, showFirst);
  }
}

// A query that fails leaves fMarked and the table's rows in place but greyed, so the last good
// result can still be read while the next one is half typed.
void TQVQueryDesigner::showResult(const TQVDesignerResult& r, bool ShowFirst) {
  if (!r.Ok) {
    QString text = "Error: " + QString::fromStdString(r.Error).toHtmlEscaped();
    // The offset counts from 0 and the message from 1: offset 4 reads "at character 5". A negative
    // offset means that no position is known.
    if (r.ErrorOffset >= 0) text += QString(" (at character %1)").arg(r.ErrorOffset + 1);
    fMessage->setText("<font color=red>" + text + "</font>");
    fStale = true;
    for (int row = 0; row < fHits->rowCount(); ++row)
      for (int col = 0; col < fHits->columnCount(); ++col)
        if (auto* item = fHits->item(row, col)) item->setForeground(cStaleColour.darker(150));
    showMarks();
    return;
  }
  fMarked = r.Nodes;
  fStale = false;
  fMessage->setText(QString("%1 hit%2").arg(r.Nodes.size()).arg(r.Nodes.size() == 1 ? "" : "s"));
  // clear() takes the header labels away with the cells, so the new labels are set after it.
  fHits->clear();
  fHits->setColumnCount(static_cast<int>(r.Hits.Columns.size()));
  QStringList header;
  for (const auto& c : r.Hits.Columns) header << QString::fromStdString(c);
  fHits->setHorizontalHeaderLabels(header);
  // A long list is shown up to a limit; the count above says how many there are.
  const size_t shown = std::min<size_t>(r.Hits.Rows.size(), 2000);
  fHits->setRowCount(static_cast<int>(shown));
  for (size_t row = 0; row < shown; ++row)
    for (size_t col = 0; col < r.Hits.Rows[row].size(); ++col)
      fHits->setItem(int(row), int(col),
                     new QTableWidgetItem(QString::fromStdString(r.Hits.Rows[row][col])));
  showMarks();
  // A new query shows its first hit; while the source is being typed, the view stays put.
  if (ShowFirst && !fMarked.empty()) {
    const TQVDesignerNode& first = fDesignerTree->Nodes()[size_t(fMarked.front())];
    showInTree(fMarked.front());
    if (first.Line > 0) fSource->verticalScrollBar()->setValue(std::max(0, first.Line - 6));
  }
}

// Paints fMarked into the tree and the editor, so it has to run after each change of fMarked,
// fStale or the tree. The editor's marks are built anew and replace the former ones.
void TQVQueryDesigner::showMarks() {
  fModel->SetMarks(fMarked, fStale);
  QList<QTextEdit::ExtraSelection> marks;
  QTextDocument* doc = fSource->document();
  // Turns a line counted from 1 and a byte column into a position in the document. The text may
  // have changed since the tree was built, so a line that no longer exists gives the end of the
  // document and a column is held within its line. A block's length includes its separator: one at
  // position 100 with length 11 allows at most 110.
  const auto position = [this, doc](int32_t Line, int32_t Column) {
    const QTextBlock b = doc->findBlockByNumber(Line - 1);
    if (!b.isValid()) return doc->characterCount() - 1;
    return b.position() + std::min(fSource->IndexOfByteColumn(Line - 1, Column), b.length() - 1);
  };
  for (int n : fMarked) {
    const TQVDesignerNode& node = fDesignerTree->Nodes()[size_t(n)];
    // Column 0 means the node has no place in the text; it is still marked in the tree.
    if (node.Column == 0) continue;
    QTextEdit::ExtraSelection s;
    s.cursor = QTextCursor(doc);
    s.cursor.setPosition(position(node.Line, node.Column));
    s.cursor.setPosition(position(node.EndLine, node.EndColumn), QTextCursor::KeepAnchor);
    s.format.setBackground(fStale ? cStaleColour : cHitColour);
    marks.append(s);
  }
  fSource->setExtraSelections(marks);
}

std::vector<int> TQVQueryDesigner::MarkedLines() const {
  std::vector<int> lines;
  for (const auto& s : fSource->extraSelections()) {
    const int first = s.cursor.document()->findBlock(s.cursor.selectionStart()).blockNumber() + 1;
    const int last = s.cursor.document()->findBlock(s.cursor.selectionEnd()).blockNumber() + 1;
    for (int l = first; l <= last; ++l) lines.push_back(l);
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

// Selects the node's text and scrolls to it. A number out of range, a node without a place in the
// text, or lines that edits have since removed leave the selection as it is.
void TQVQueryDesigner::selectNodeText(int Node) {
  if (Node < 0 || static_cast<size_t>(Node) >= fDesignerTree->Nodes().size()) return;
  const TQVDesignerNode& n = fDesignerTree->Nodes()[size_t(Node)];
  if (n.Column == 0) return;
  QTextDocument* doc = fSource->document();
  const QTextBlock first = doc->findBlockByNumber(n.Line - 1);
  const QTextBlock last = doc->findBlockByNumber(n.EndLine - 1);
  if (!first.isValid() || !last.isValid()) return;
  QTextCursor c(doc);
  // Token columns count bytes; the text counts characters.
  c.setPosition(first.position() +
                std::min(fSource->IndexOfByteColumn(n.Line - 1, n.Column), first.length() - 1));
  c.setPosition(last.position() + std::min(fSource->IndexOfByteColumn(n.EndLine - 1, n.EndColumn),
                                           last.length() - 1),
                QTextCursor::KeepAnchor);
  // Setting the cursor calls caretMoved(), which would look up the node at the end of the
  // selection and move the tree to that one; the flag prevents it.
  fSyncing = true;
  fSource->setTextCursor(c);
  fSource->ensureCursorVisible();
  fSyncing = false;
}

void TQVQueryDesigner::caretMoved() {
  // An edit's tree is not there yet.
  if (fSyncing || fParseTimer->isActive() || fSourcePosted) return;
  const QTextCursor c = fSource->textCursor();
  // The caret's line counts from 0 and its place in characters, while nodes use lines from 1 and
  // byte columns, so both are converted.
  const int node = fDesignerTree->DeepestAt(
      c.blockNumber() + 1, fSource->ByteColumnOfIndex(c.blockNumber(), c.positionInBlock()));
  if (node < 0) return;
  // Keeps the tree's change of row from selecting the node's text in the editor.
  fSyncing = true;
  fTree->setCurrentIndex(fModel->IndexOf(node));
  showInTree(node);
  fSyncing = false;
}

// Node must be a valid number, because its depth is read without a check.
void TQVQueryDesigner::showInTree(int Node) {
  const QModelIndex index = fModel->IndexOf(Node);
  QScrollBar* sideways = fTree->horizontalScrollBar();
  // Read before scrollTo(), which may move the view sideways as well.
  const int kept = sideways->value();
  fTree->scrollTo(index, QAbstractItemView::PositionAtCenter);
  // The view stays where it was sideways while the node's name is in sight; else it moves just
  // so far that the name starts two levels of indentation from the left edge, so that its
  // parent's branch still shows.
  const int depth = fDesignerTree->Nodes()[size_t(Node)].Depth;
  // With an indentation of 12, a node at depth 4 starts at 60. If the view has to move, it goes to
  // 60 - 24 = 36.
  const int start = (depth + 1) * fTree->indentation();  // where the name starts, unscrolled
  const int width = fTree->viewport()->width();
  const int room = fTree->fontMetrics().averageCharWidth() * 12;
  if (start >= kept && start + room <= kept + width)
    sideways->setValue(kept);
  else
    sideways->setValue(std::max(0, start - 2 * fTree->indentation()));
}

// Looks only at the text left of the caret and asks whether the last "<%" there is still open.
// "//r[<%wi" offers the names for wi, whereas after "//r[<%with_stmt%>" the popup is hidden.
void TQVQueryDesigner::updateCompletion() {
  const QString text = fWhere->text().left(fWhere->cursorPosition());
  const int open = text.lastIndexOf("<%");
  if (open < 0 || text.indexOf("%>", open) >= 0) {
    fCompleter->popup()->hide();
    return;
  }
  fCompleter->setCompletionPrefix(text.mid(open + 2));
  fCompleter->complete();
}

// Replaces what was typed between "<%" and the caret. In "//r[<%wi" the mark is at 4 and the caret
// at 8; choosing with_stmt gives "//r[<%with_stmt%>" with the caret at 4 + 2 + 9 + 2 = 17, behind
// the closing mark.
void TQVQueryDesigner::insertCompletion(const QString& Name) {
  const int caret = fWhere->cursorPosition();
  QString text = fWhere->text();
  const int open = text.left(caret).lastIndexOf("<%");
  if (open < 0) return;
  // A closing mark right behind the caret is kept and not doubled; the caret ends up after it in
  // both cases.
  const bool closed = text.mid(caret, 2) == "%>";
  text.replace(open + 2, caret - open - 2, Name + (closed ? "" : "%>"));
  fWhere->setText(text);
  fWhere->setCursorPosition(open + 2 + int(Name.size()) + 2);
  queryEdited();
}

std::string TQVQueryDesigner::CopyXPath() {
  const int node = TQVDesignerTreeModel::NodeOf(fTree->currentIndex());
  const std::string xpath = fDesignerTree->XPathOf(node);
  // An empty path leaves the clipboard as it was.
  if (!xpath.empty()) QApplication::clipboard()->setText(QString::fromStdString(xpath));
  return xpath;
}

// Needs options and an open file, since the query is stored with the package that handles that
// file; without either the result is null. The new query becomes the one that Save writes to.
TAOptions_AQueries_AQuery* TQVQueryDesigner::SaveAsNew(const std::string& Name) {
  if (!fOptions || fFileName.empty()) return nullptr;
  TAOptions_APackages_APackage* p = QVPackageForFile(*fOptions, fFileName, nullptr);
  TQVDesignerColumns cols;
  for (const auto& [name, what] : columns()) cols.emplace_back(name, QVXPathToAttributeText(what));
  TAOptions_AQueries_AQuery* q =
      QVAddQuery(*fOptions, QVCreateGuid(), Name,
                 QVXPathToAttributeText(fWhere->text().toStdString()), cols, p);
  q->SetDescription("Made in the query designer.");
  fQuery = q;
  fSaveBack->setEnabled(true);
  return q;
}

// The columns are cleared and rebuilt from the table, so a column removed in the window goes from
// the query too. Without a query nothing happens and the result is false.
bool TQVQueryDesigner::SaveBack() {
  if (!fQuery) return false;
  fQuery->SetWhere(QVXPathToAttributeText(fWhere->text().toStdString()));
  auto* list = fQuery->GetAColumns();
  list->Clear();
  for (const auto& [name, what] : columns()) {
    auto* c = list->AppendEmpty();
    c->SetName(name);
    c->SetWhat(QVXPathToAttributeText(what));
  }
  return true;
}

// Returns false when a run is still going, or when there is no project or no package; the package
// comes from OpenFile(). The run is given the condition and columns as they stand now.
bool TQVQueryDesigner::StartRunOnProject() {
  if (ProjectRunBusy()) return false;
  TAWorkspace_AProjects_AProject* project = fProject ? fProject() : nullptr;
  if (!project || !fIPackage) {
    fMessage->setText("<font color=red>There is no project to run on.</font>");
    return false;
  }
  fScope->setRowCount(0);
  fRunSummary->setText("Running on the project's files...");
  // The finished run goes first; otherwise the new one would be built while the old one still
  // exists.
  fRun.reset();
  fRun = std::make_unique<TQVDesignerProjectRun>(
      fIPackage, *project, fWhere->text().toStdString(), columns(), [this] {
        // On the run's thread: the window takes the end on its own.
        QMetaObject::invokeMethod(
            this, [this] { projectRunEnded(); }, Qt::QueuedConnection);
      });
  fRunButton->setText("Cancel Run");
  fRunProgress->setValue(0);
  fRunProgress->setVisible(true);
  fRunTimer->start();
  return true;
}

// The button and progress bar are not put back here but in projectRunEnded(), once the run reports
// its end.
void TQVQueryDesigner::CancelRunOnProject() {
  if (fRun) fRun->Cancel();
}

// A finished run stays in fRun so that its counts can be read, which is why Done() is asked as
// well.
bool TQVQueryDesigner::ProjectRunBusy() const { return fRun && !fRun->Done(); }

void TQVQueryDesigner::projectRunEnded() {
  // The call was queued, so by now another run may have replaced the one that sent it; while that
  // one is still going, the late call is ignored.
  if (!fRun || !fRun->Done()) return;
  fRun->Wait();
  fRunTimer->stop();
  fRunProgress->setVisible(false);
  fRunButton->setText("Run on Project");
  fRunStatistics = fRun->Statistics();
  fScope->setRowCount(0);
  int hits = 0;
  for (const TQVDesignerFileHits& f : fRun->Counts()) {
    const int row = fScope->rowCount();
    fScope->insertRow(row);
    auto* file = new QTableWidgetItem(QFileInfo(QString::fromStdString(f.File)).fileName());
    file->setToolTip(QString::fromStdString(f.File));
    fScope->setItem(row, 0, file);
    fScope->setItem(row, 1,
                    new QTableWidgetItem(f.Hits < 0 ? QString("failed") : QString::number(f.Hits)));
    // A negative count means the file failed; it is listed as such and adds nothing to the total,
    // so counts of 3, -1 and 2 make 5.
    hits += std::max(0, f.Hits);
  }
  const TQVRunStatistics& st = fRunStatistics;
  if (!fRun->Error().empty())
    fRunSummary->setText("<font color=red>" +
                         QString::fromStdString(fRun->Error()).toHtmlEscaped() + "</font>");
  else
    fRunSummary->setText(QString("%1%2 hit%3 in %4 files (%5 compiled, %6 reused)")
                             .arg(fRun->Cancelled() ? "Cancelled: " : "")
                             .arg(hits)
                             .arg(hits == 1 ? "" : "s")
                             .arg(fRun->FileCount())
                             .arg(st.FilesCompiled)
                             .arg(st.FilesReused));
}

// The blocking form: waits for the run and then delivers its queued end, so the table and summary
// are filled before it returns. A file that failed keeps its negative count in the result; a run
// that cannot start gives an empty list.
std::vector<std::pair<std::string, int>> TQVQueryDesigner::RunOnProject() {
  std::vector<std::pair<std::string, int>> counts;
  if (!StartRunOnProject()) return counts;
  fRun->Wait();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  for (const TQVDesignerFileHits& f : fRun->Counts()) counts.emplace_back(f.File, f.Hits);
  return counts;
}
