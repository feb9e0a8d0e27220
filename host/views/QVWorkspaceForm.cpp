/*
 * Runs the main window: a tree, a pane for editor forms, an event log, and the menus around them.
 * User commands leave as messages: a Can message decides whether an action is enabled and an Exe
 * message carries it out. In return, the cmd methods let other code fill the panes. Tree items and
 * their elements point at each other, and a new selection must be granted by message before the
 * tree shows it. During a run gIsBusy turns commands, selection changes, drops and closing away.
 * Actions must be created first, because menus and panes look them up by name.
 */
#include "QVWorkspaceForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

#include "QVCommand.h"
#include "QVErrors.h"
#include "QVGuiHub.h"
#include "QVObjectEditor.h"
#include "QVProgressForm.h"
#include "QVProjectModel.h"
#include "QVQueryDesigner.h"

namespace {

// The item data role under which makeItem stores the address of the tree element.
constexpr int cElementRole = Qt::UserRole + 1;
// Also subtracted in the size calculations below, as the handle takes its pixels from the two
// panes.
constexpr int cSplitterWidth = 8;

// Gives null for an invalid index and for an item that carries no element, so callers can test one
// result for both.
TQVTreeElement* elementAt(const QModelIndex& Index) {
  return Index.isValid() ? static_cast<TQVTreeElement*>(Index.data(cElementRole).value<void*>())
                         : nullptr;
}

/// A header strip: the caption in the button-highlight colour on the button-shadow colour, and a
/// small flat toggle button at its right.
QWidget* makeHeader(QWidget* Parent, QLabel*& Caption, QToolButton*& Toggle) {
  // Caption and Toggle are handed back by reference. The strip itself is found again later as the
  // caption's parent widget, when its height is needed.
  auto* header = new QFrame(Parent);
  header->setAutoFillBackground(true);
  QPalette colours = header->palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Dark));
  colours.setColor(QPalette::WindowText, colours.color(QPalette::Light));
  header->setPalette(colours);
  Caption = new QLabel(header);
  Caption->setWordWrap(true);
  Caption->setPalette(colours);
  Toggle = new QToolButton(header);
  Toggle->setAutoRaise(true);
  Toggle->setFixedSize(18, 18);
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(4, 2, 2, 2);
  layout->setSpacing(4);
  layout->addWidget(Caption, 1);
  layout->addWidget(Toggle, 0, Qt::AlignTop);
  return header;
}

}  // namespace

/// The tree's selection, which moves only when the window's change request allows it.
class TQVTreeSelectionModel : public QItemSelectionModel {
 public:
  TQVTreeSelectionModel(QAbstractItemModel* Model, std::function<bool(const QModelIndex&)> Request)
      : QItemSelectionModel(Model), fRequest(std::move(Request)) {}

  void setCurrentIndex(const QModelIndex& Index, SelectionFlags Command) override {
    // Setting the row that is already current asks nothing. A refused request returns before the
    // base class, so the highlight doesn't move.
    if (Index != currentIndex() && !fRequest(Index)) return;
    QItemSelectionModel::setCurrentIndex(Index, Command);
  }
  void select(const QModelIndex& Index, SelectionFlags Command) override {
    // Only commands that select something are asked about; clearing and deselecting pass straight
    // through.
    if ((Command & Select) && Index.isValid() && Index != currentIndex() && !fRequest(Index))
      return;
    QItemSelectionModel::select(Index, Command);
  }
  void select(const QItemSelection& Selection, SelectionFlags Command) override {
    if ((Command & Select) && !Selection.isEmpty()) {
      // The tree allows a single selected row, so the first index stands for the whole selection.
      QModelIndex first = Selection.indexes().value(0);
      if (first.isValid() && first != currentIndex() && !fRequest(first)) return;
    }
    QItemSelectionModel::select(Selection, Command);
  }

 private:
  std::function<bool(const QModelIndex&)> fRequest;
};

TQVWorkspaceForm::TQVWorkspaceForm(TQVComponent* Owner, QWidget* Parent)
    : QMainWindow(Parent), IQVWorkspaceForm(Owner) {
  setObjectName("WorkspaceForm");
  setWindowTitle("codeMorvane - [none]");
  setAttribute(Qt::WA_AlwaysShowToolTips);
  setAcceptDrops(true);
  // The order is binding: createMenus and createPanes fetch actions by name and would get null
  // pointers if the actions didn't exist yet.
  createActions();
  createMenus();
  createPanes();
  resize(580, 480);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  updateListCaption();
  auto* refresh = new QTimer(this);
  connect(refresh, &QTimer::timeout, this, &TQVWorkspaceForm::updateActions);
  // Focus and the answers to the Can messages change without telling the window, so the enabled
  // states are polled four times a second.
  refresh->start(250);
}

TQVWorkspaceForm::~TQVWorkspaceForm() {
  // Forms still in the view pane belong to their editors, not to the window.
  for (int i = fViews->count() - 1; i >= 0; --i) {
    // Counting down keeps the remaining indexes valid, since removing a page shifts the ones after
    // it.
    QWidget* page = fViews->widget(i);
    if (page == fNoView) continue;
    fViews->removeWidget(page);
    // removeWidget leaves the page a child of the stack, which would delete it along with the
    // window. Without a parent it survives for its editor to free.
    page->setParent(nullptr);
  }
}

QIcon TQVWorkspaceForm::icon(int Index) {
  QStyle* s = QApplication::style();
  switch (Index) {
    case 2:
      return s->standardIcon(QStyle::SP_TrashIcon);
    case 4:
      return s->standardIcon(QStyle::SP_ArrowBack);
    case 5:
      return s->standardIcon(QStyle::SP_FileIcon);
    case 6:
      return s->standardIcon(QStyle::SP_DialogOpenButton);
    case 7:
      return s->standardIcon(QStyle::SP_DialogSaveButton);
    case 8:
    case 11: {
      // Run and Cancel in colour, so that their enabled state shows at a glance.
      QPixmap picture(32, 32);
      // A new pixmap has undefined content, so it must be cleared before painting.
      picture.fill(Qt::transparent);
      QPainter p(&picture);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      if (Index == 8) {
        p.setBrush(QColor(0x2e, 0x9e, 0x3e));
        p.drawPolygon(QPolygon({QPoint(8, 5), QPoint(27, 16), QPoint(8, 27)}));
      } else {
        p.setBrush(QColor(0xc8, 0x32, 0x28));
        p.drawRoundedRect(7, 7, 18, 18, 3, 3);
      }
      return QIcon(picture);
    }
    default:
      return {};  // cut, copy and paste show their captions
  }
}

QAction* TQVWorkspaceForm::addAction(const char* Name, const QString& Caption, int Icon) {
  auto* a = new QAction(Caption, this);
  // The object name is the key by which action() finds this action again.
  a->setObjectName(Name);
  if (Icon >= 0) a->setIcon(icon(Icon));
  QString tip = Caption;
  // Drops the mnemonic mark: "Cu&t" becomes the tip "Cut".
  tip.remove('&');
  a->setToolTip(tip);
  // Attaching the action to the window makes its shortcut work even if no menu shows it, as with
  // Ctrl+B for the log pane. The qualified name is needed because this class has an addAction of
  // its own.
  QMainWindow::addAction(a);
  return a;
}

// Ties an action to its two messages: Exe is sent on a trigger, and the entry in fCommands lets
// updateActions ask Can.
void TQVWorkspaceForm::addCommand(const char* Name, const QString& Caption, int Icon, uint32_t Can,
                                  uint32_t Exe, const QList<QKeySequence>& Keys) {
  QAction* a = addAction(Name, Caption, Icon);
  a->setShortcuts(Keys);
  connect(a, &QAction::triggered, this, [this, Exe] { runCommand(Exe); });
  fCommands.push_back({a, Can, Exe});
}

void TQVWorkspaceForm::createActions() {
  using K = QKeySequence;
  addCommand("acProjectNew", "New", 5, QVM_CAN_NEW, QVM_EXE_NEW, {K(Qt::CTRL | Qt::Key_N)});
  addCommand("acProjectOpen", "Open", 6, QVM_CAN_OPEN, QVM_EXE_OPEN, {K(Qt::CTRL | Qt::Key_O)});
  addCommand("acProjectSave", "Save", 7, QVM_CAN_SAVE, QVM_EXE_SAVE, {K(Qt::CTRL | Qt::Key_S)});
  addCommand("acProjectSaveAs", "Save As", 7, QVM_CAN_SAVEAS, QVM_EXE_SAVEAS);
  addCommand("acProjectClose", "Close", -1, QVM_CAN_CLOSE, QVM_EXE_CLOSE,
             {K(Qt::CTRL | Qt::Key_W)});
  addCommand("acProjectRun", "Run", 8, QVM_CAN_RUN, QVM_EXE_RUN, {K(Qt::Key_F5)});
  addCommand("acProjectCancel", "Cancel", 11, QVM_CAN_CANCEL, QVM_EXE_CANCEL);
  addCommand("acWorkspaceProperties", "Properties", -1, QVM_CAN_WORKSPACE, QVM_EXE_WORKSPACE);
  addCommand("acProjectAdd", "Add Project", -1, QVM_CAN_ADDPROJECT, QVM_EXE_ADDPROJECT,
             {K(Qt::CTRL | Qt::Key_Insert)});
  addCommand("acProjectRemove", "Remove Project", -1, QVM_CAN_REMOVEPROJECT, QVM_EXE_REMOVEPROJECT,
             {K(Qt::CTRL | Qt::Key_Delete)});
  addCommand("acOptionsView", "Options", -1, QVM_CAN_OPTIONS, QVM_EXE_OPTIONS);
  addCommand("acAboutView", "About", -1, QVM_CAN_ABOUT, QVM_EXE_ABOUT);
  addCommand("acApplicationExit", "Exit", -1, QVM_CAN_EXIT, QVM_EXE_EXIT,
             {K(Qt::CTRL | Qt::Key_Q)});

  const struct {
    const char* name;
    const char* caption;
    int icon;
    QKeySequence key;
    const char* slot;
  } edits[] = {{"acEditCut", "Cu&t", 1, K(Qt::CTRL | Qt::Key_X), "cut"},
               {"acEditCopy", "&Copy", 0, K(Qt::CTRL | Qt::Key_C), "copy"},
               {"acEditPaste", "&Paste", 3, K(Qt::CTRL | Qt::Key_V), "paste"},
               {"acEditDelete", "&Delete", 2, K(Qt::Key_Delete), "del"},
               {"acEditSelectAll", "Select &All", -1, K(), "selectAll"},
               {"acEditUndo", "&Undo", 4, K(Qt::ALT | Qt::Key_Backspace), "undo"}};
  for (auto& e : edits) {
    QAction* a = addAction(e.name, e.caption, e.icon);
    a->setShortcut(e.key);
    // Only while a text control has the focus; elsewhere the keys keep their own meaning.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A copy of the pointer to the string literal, so the lambda doesn't refer to the local table,
    // which is gone when the action is triggered.
    const char* slot = e.slot;
    connect(a, &QAction::triggered, this, [this, slot] { editAction(slot); });
  }

  QAction* toolbar = addAction("acToolbar", "Toolbar", -1);
  toolbar->setCheckable(true);
  toolbar->setChecked(true);
  QAction* status = addAction("acStatusBar", "Status Bar", -1);
  status->setCheckable(true);
  status->setChecked(true);
  QAction* list = addAction("acToggleList", QString(), 10);
  list->setShortcut(K(Qt::CTRL | Qt::Key_B));
  connect(list, &QAction::triggered, this, &TQVWorkspaceForm::toggleList);
  QAction* tree = addAction("acToggleTree", QString(), 10);
  tree->setShortcut(K(Qt::CTRL | Qt::Key_L));
  connect(tree, &QAction::triggered, this, &TQVWorkspaceForm::toggleTree);
  QAction* listOpen = addAction("acListElementOpen", "Open", -1);
  connect(listOpen, &QAction::triggered, this, [this] {
    QModelIndex at = fList->currentIndex();
    // Rows of the log model and entries of fRows share their numbers; a row without an entry is
    // ignored.
    if (!at.isValid() || at.row() >= static_cast<int>(fRows.size())) return;
    TQVListElement& row = *fRows[static_cast<size_t>(at.row())];
    // Elements without an OnAct handler simply don't react to being opened.
    if (row.OnAct) QVRunCommand(this, [&] { row.OnAct(row); });
  });
  QAction* treeOpen = addAction("acTreeElementOpen", "Open", -1);
  connect(treeOpen, &QAction::triggered, this, [this] {
    TQVTreeElement* element = elementAt(fTree->currentIndex());
    if (element && element->OnAct) QVRunCommand(this, [&] { element->OnAct(*element); });
  });
}

QAction* TQVWorkspaceForm::action(const char* Name) const {
  // Looks only at the window's direct children. The "acQueryDesigner" action belongs to the Tools
  // menu, so it is not found here.
  return findChild<QAction*>(Name, Qt::FindDirectChildrenOnly);
}

void TQVWorkspaceForm::createMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("FileMenu");
  for (const char* n :
       {"acProjectNew", "acProjectOpen", "acProjectSave", "acProjectSaveAs", "acProjectClose"})
    file->addAction(action(n));
  fRecentMenu = file->addMenu("Recent Workspaces");
  fRecentMenu->setObjectName("RecentMenu");
  // The list is rebuilt each time the menu opens, so it follows the options without further
  // notice.
  connect(fRecentMenu, &QMenu::aboutToShow, this, &TQVWorkspaceForm::fillRecentMenu);
  file->addSeparator();
  file->addAction(action("acWorkspaceProperties"));
  file->addSeparator();
  file->addAction(action("acProjectAdd"));
  file->addAction(action("acProjectRemove"));
  file->addSeparator();
  file->addAction(action("acApplicationExit"));

  QMenu* edit = menuBar()->addMenu("&Edit");
  for (const char* n :
       {"acEditCut", "acEditCopy", "acEditPaste", "acEditDelete", "acEditSelectAll"})
    edit->addAction(action(n));
  edit->addSeparator();
  edit->addAction(action("acEditUndo"));

  QMenu* view = menuBar()->addMenu("&View");
  view->addAction(action("acStatusBar"));
  view->addAction(action("acToolbar"));
  menuBar()->addMenu("&Query")->addAction(action("acProjectRun"));
  QMenu* tools = menuBar()->addMenu("&Tools");
  tools->addAction(action("acOptionsView"));
  QAction* designer = tools->addAction("Query &Designer...");
  designer->setObjectName("acQueryDesigner");
  connect(designer, &QAction::triggered, this, &TQVWorkspaceForm::openQueryDesigner);
  menuBar()->addMenu("&Help")->addAction(action("acAboutView"));

  fToolBar = addToolBar("Toolbar");
  fToolBar->setObjectName("ToolBar");
  fToolBar->setMovable(false);
  fToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (const char* n :
       {"acProjectNew", "acProjectOpen", "acProjectSave", "|", "acEditCut", "acEditCopy",
        "acEditPaste", "acEditDelete", "|", "acProjectRun", "acProjectCancel"}) {
    // A "|" in the list marks a separator, not an action.
    if (n[0] == '|')
      fToolBar->addSeparator();
    else
      fToolBar->addAction(action(n));
  }
  statusBar()->setObjectName("StatusBar");
  // Connected to toggled, not triggered, so the bar also follows a setChecked() from code, such as
  // the one in restoreLayout.
  connect(action("acToolbar"), &QAction::toggled, fToolBar, &QToolBar::setVisible);
  connect(action("acStatusBar"), &QAction::toggled, statusBar(), &QStatusBar::setVisible);
}

void TQVWorkspaceForm::createPanes() {
  // Two nested splitters: the outer one stacks the upper area over the log, the inner one puts the
  // tree beside the view pane. Panes join a splitter in the order they are created, and the
  // stretch factors, handle(1) and setSizes calls depend on that order.
  fTopBottom = new QSplitter(Qt::Vertical, this);
  fTopBottom->setObjectName("MainArea");
  fTopBottom->setHandleWidth(cSplitterWidth);
  // Dragging a handle can't shrink a pane to nothing; collapsing is left to the toggle methods,
  // which keep a strip visible.
  fTopBottom->setChildrenCollapsible(false);
  fLeftRight = new QSplitter(Qt::Horizontal, fTopBottom);
  fLeftRight->setHandleWidth(cSplitterWidth);
  fLeftRight->setChildrenCollapsible(false);

  fTreePane = new QWidget(fLeftRight);
  fTreePane->setObjectName("TreePane");
  auto* treeLayout = new QVBoxLayout(fTreePane);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  treeLayout->setSpacing(0);
  treeLayout->addWidget(makeHeader(fTreePane, fTreeCaption, fTreeToggle));
  fTreeCaption->setObjectName("TreeCaption");
  fTreeToggle->setObjectName("TreeToggle");
  fTreeToggle->setArrowType(Qt::LeftArrow);
  connect(fTreeToggle, &QToolButton::clicked, this, &TQVWorkspaceForm::toggleTree);
  fTree = new QTreeView(fTreePane);
  fTree->setObjectName("Tree");
  fTree->setHeaderHidden(true);
  fTree->setFrameShape(QFrame::NoFrame);
  fTree->setIndentation(21);
  fTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fTree->setSelectionMode(QAbstractItemView::SingleSelection);
  fTreeModel = new QStandardItemModel(this);
  fTree->setModel(fTreeModel);
  // Made after setModel, which gives the view a selection model of its own and would replace this
  // one.
  fTreeSelection = new TQVTreeSelectionModel(
      fTreeModel, [this](const QModelIndex& Index) { return requestSelection(Index); });
  // setSelectionModel doesn't delete the model it replaces, so the old one is remembered and freed
  // here.
  QItemSelectionModel* old = fTree->selectionModel();
  fTree->setSelectionModel(fTreeSelection);
  delete old;
  // The selection stays visible when the tree loses the focus.
  QPalette treeColours = fTree->palette();
  treeColours.setColor(QPalette::Inactive, QPalette::Highlight,
                       treeColours.color(QPalette::Active, QPalette::Highlight));
  treeColours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                       treeColours.color(QPalette::Active, QPalette::HighlightedText));
  fTree->setPalette(treeColours);
  fTree->setContextMenuPolicy(Qt::ActionsContextMenu);
  fTree->addAction(action("acProjectAdd"));
  fTree->addAction(action("acProjectRemove"));
  auto* separator = new QAction(fTree);
  separator->setSeparator(true);
  fTree->addAction(separator);
  fTree->addAction(action("acWorkspaceProperties"));
  connect(fTree, &QTreeView::doubleClicked, action("acTreeElementOpen"), &QAction::trigger);
  treeLayout->addWidget(fTree, 1);
  treeLayout->addStretch(0);  // takes the room of a collapsed pane, so only its strip shows
  // The button is 18 pixels wide, so the minimum is 26. toggleTree and layoutPanes read it back as
  // the width of the collapsed strip.
  fTreePane->setMinimumWidth(fTreeToggle->width() + 8);

  fViews = new QStackedWidget(fLeftRight);
  fViews->setObjectName("ViewPane");
  fViews->setAutoFillBackground(true);
  QPalette viewColours = fViews->palette();
  viewColours.setColor(QPalette::Window, viewColours.color(QPalette::Base));
  fViews->setPalette(viewColours);
  // A blank page that stays in the stack, shown when there is no editor to display.
  fNoView = new QWidget(fViews);
  fViews->addWidget(fNoView);

  fListPane = new QWidget(fTopBottom);
  fListPane->setObjectName("LogPane");
  auto* listLayout = new QVBoxLayout(fListPane);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  listLayout->addWidget(makeHeader(fListPane, fListCaption, fListToggle));
  fListCaption->setObjectName("ListCaption");
  fListToggle->setObjectName("ListToggle");
  fListToggle->setArrowType(Qt::DownArrow);
  connect(fListToggle, &QToolButton::clicked, this, &TQVWorkspaceForm::toggleList);
  fList = new QTableView(fListPane);
  fList->setObjectName("EventLog");
  // The five columns must keep the order in which cmdAppendList builds its cells.
  fListModel = new QStandardItemModel(0, 5, this);
  fListModel->setHorizontalHeaderLabels({"Category", "Date", "Time", "Source", "Event"});
  fList->setModel(fListModel);
  fList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fList->setSelectionBehavior(QAbstractItemView::SelectRows);
  fList->setSelectionMode(QAbstractItemView::SingleSelection);
  fList->setSortingEnabled(false);
  fList->setShowGrid(false);
  fList->setWordWrap(false);
  fList->verticalHeader()->hide();
  fList->verticalHeader()->setDefaultSectionSize(fList->fontMetrics().height() + 4);
  fList->horizontalHeader()->setSectionsClickable(false);
  fList->horizontalHeader()->setStretchLastSection(true);
  fList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  const int widths[] = {75, 75, 75, 75, 300};
  for (int c = 0; c < 5; ++c) fList->setColumnWidth(c, widths[c]);
  fList->setPalette(treeColours);
  connect(fList, &QTableView::doubleClicked, action("acListElementOpen"), &QAction::trigger);
  listLayout->addWidget(fList, 1);
  listLayout->addStretch(0);

  fTopBottom->setStretchFactor(0, 1);
  fLeftRight->setStretchFactor(1, 1);
  setCentralWidget(fTopBottom);
  // layoutPanes runs when the splitters themselves are resized, because a resize of the window
  // comes before they have their new sizes.
  fTopBottom->installEventFilter(this);
  fLeftRight->installEventFilter(this);
  connect(fLeftRight, &QSplitter::splitterMoved, this, [this] {
    int total = fLeftRight->width();
    // The share is taken of the whole width including the handle: a tree of 145 in 580 pixels
    // gives 0.25. An empty splitter falls back to the starting quarter.
    fSplitLeftRight = total > 0 ? static_cast<float>(fTreePane->width()) / total : 0.25f;
  });
  connect(fTopBottom, &QSplitter::splitterMoved, this, [this] {
    int total = fTopBottom->height();
    // The share belongs to the log pane below, not to the upper area.
    fSplitTopBottom = total > 0 ? static_cast<float>(fListPane->height()) / total : 0.25f;
  });
}

bool TQVWorkspaceForm::eventFilter(QObject* Watched, QEvent* Event) {
  // The event is only observed here; the base class result lets the splitter handle it as usual.
  if ((Watched == fTopBottom || Watched == fLeftRight) && Event->type() == QEvent::Resize)
    layoutPanes();
  return QMainWindow::eventFilter(Watched, Event);
}

void TQVWorkspaceForm::layoutPanes() {
  // The panes keep their proportions when the window is resized; a collapsed pane keeps its strip.
  // Each splitter is laid out when it has its new size.
  const int width = fLeftRight->width() - cSplitterWidth;
  const int height = fTopBottom->height() - cSplitterWidth;
  // A splitter that has no room yet is skipped, since there is nothing to divide.
  if (width > 0) {
    // With 580 pixels and a share of 0.25 the tree gets 145 and the view 580 - 8 - 145 = 427.
    // setSizes doesn't emit splitterMoved, so rounding here never changes the stored share.
    int tree = fTreeCollapsed
                   ? fTreePane->minimumWidth()
                   : static_cast<int>(std::nearbyint(fLeftRight->width() * fSplitLeftRight));
    fLeftRight->setSizes({tree, std::max(0, width - tree)});
  }
  if (height > 0) {
    // The log is worked out the same way: 400 pixels at 0.25 give it 100 and the upper area 400 -
    // 8 - 100 = 292. When collapsed it gets just the height of its header.
    int list = fListCollapsed
                   ? fListCaption->parentWidget()->sizeHint().height()
                   : static_cast<int>(std::nearbyint(fTopBottom->height() * fSplitTopBottom));
    fTopBottom->setSizes({std::max(0, height - list), list});
  }
}

void TQVWorkspaceForm::toggleList() {
  fListCollapsed = !fListCollapsed;
  if (fListCollapsed) {
    // Kept in pixels, so that reopening restores this height even if the window was resized
    // meanwhile.
    fBottomPanelHeight = fListPane->height();
    fList->hide();
    int strip = fListCaption->parentWidget()->sizeHint().height();
    // The maximum pins the pane to its strip, so that no later layout can enlarge it while it is
    // collapsed.
    fListPane->setMaximumHeight(strip);
    fTopBottom->setSizes({fTopBottom->height() - strip, strip});
    fListToggle->setArrowType(Qt::UpArrow);
  } else {
    fList->show();
    // The limit has to go before setSizes, which would otherwise be held to the strip's height.
    fListPane->setMaximumHeight(QWIDGETSIZE_MAX);
    fTopBottom->setSizes(
        {fTopBottom->height() - cSplitterWidth - fBottomPanelHeight, fBottomPanelHeight});
    fListToggle->setArrowType(Qt::DownArrow);
  }
  // handle(1) is the one between the two panes, as handle 0 is always hidden. It is locked while
  // collapsed, so that a drag can't store the strip as the new share.
  fTopBottom->handle(1)->setEnabled(!fListCollapsed);
}

void TQVWorkspaceForm::toggleTree() {
  fTreeCollapsed = !fTreeCollapsed;
  if (fTreeCollapsed) {
    // Remembered in pixels for reopening, while fSplitLeftRight stays as it was for later window
    // resizes.
    fLeftPanelWidth = fTreePane->width();
    fTree->hide();
    // The strip is only wide enough for the button, so the caption goes as well. The log's strip
    // spans the full width and keeps its caption.
    fTreeCaption->hide();
    int strip = fTreePane->minimumWidth();
    fTreePane->setMaximumWidth(strip);
    fLeftRight->setSizes({strip, fLeftRight->width() - strip});
    fTreeToggle->setArrowType(Qt::RightArrow);
  } else {
    fTree->show();
    fTreeCaption->show();
    fTreePane->setMaximumWidth(QWIDGETSIZE_MAX);
    fLeftRight->setSizes({fLeftPanelWidth, fLeftRight->width() - cSplitterWidth - fLeftPanelWidth});
    fTreeToggle->setArrowType(Qt::LeftArrow);
  }
  fLeftRight->handle(1)->setEnabled(!fTreeCollapsed);
}

void TQVWorkspaceForm::runCommand(uint32_t Exe) {
  // Guards against a shortcut or click that arrives before the actions have been disabled for the
  // run.
  if (gIsBusy) return;
  QVRunCommand(this, [&] { QVSendMessage(this, Exe); });
  // The command may have changed what is possible, and waiting for the timer would show the old
  // states for up to 250 ms.
  updateActions();
}

void TQVWorkspaceForm::updateActions() {
  for (auto& c : fCommands) {
    bool enabled = false;
    // While busy, no Can message is sent and each command is disabled, acProjectCancel included.
    if (!gIsBusy) {
      try {
        enabled = QVSendMessage(this, c.Can);
      } catch (const std::exception&) {
        // An error while asking counts as no. This also runs from the timer, where an exception
        // must not escape into Qt's event loop.
        enabled = false;
      }
    }
    c.Action->setEnabled(enabled);
  }
  // Without a focus widget the casts give null, and the six edit actions are disabled.
  QWidget* focus = QApplication::focusWidget();
  bool text = !gIsBusy && (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                           qobject_cast<QPlainTextEdit*>(focus));
  for (const char* n :
       {"acEditCut", "acEditCopy", "acEditPaste", "acEditDelete", "acEditSelectAll", "acEditUndo"})
    action(n)->setEnabled(text);
}

void TQVWorkspaceForm::editAction(const char* Slot) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return;
  // Handled apart because del is not a slot of these controls, so the call by name below would not
  // find it.
  if (std::string(Slot) == "del") {
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
      // Removes the selection or, without one, the character to the right of the cursor. In the
      // two multi-line controls only selected text is removed.
      line->del();
    } else if (auto* edit = qobject_cast<QTextEdit*>(focus)) {
      edit->textCursor().removeSelectedText();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
      plain->textCursor().removeSelectedText();
    }
    return;
  }
  // Checks for the slot, "selectAll" as "selectAll()" for example, so that a focus widget without
  // it is left alone and Qt logs no failed call.
  if (focus->metaObject()->indexOfSlot(
          QMetaObject::normalizedSignature((std::string(Slot) + "()").c_str())) >= 0)
    QMetaObject::invokeMethod(focus, Slot);
}

void TQVWorkspaceForm::closeEvent(QCloseEvent* Event) {
  // The window closes only through Exit, which closes the workspace first (and may be
  // cancelled). While busy the run could be cancelled instead: the request is refused.
  Event->ignore();
  if (gIsBusy) return;
  QVRunCommand(this, [&] {
    // Exit is sent only if it is allowed at this moment. The window stays open here in any case,
    // because the event was ignored.
    if (QVSendMessage(this, QVM_CAN_EXIT)) QVSendMessage(this, QVM_EXE_EXIT);
  });
}

static QString mwsFileOf(const QMimeData* Data) {
  if (!Data || !Data->hasUrls()) return {};
  for (const QUrl& url : Data->urls()) {
    // Empty for an address that is not a local file, which is then passed over. The first file
    // ending in "mws", in any letter case, wins; further ones are ignored.
    QString path = url.toLocalFile();
    if (!path.isEmpty() && QFileInfo(path).suffix().compare("mws", Qt::CaseInsensitive) == 0)
      return path;
  }
  return {};
}

void TQVWorkspaceForm::dragEnterEvent(QDragEnterEvent* Event) {
  // Accepting here is what lets the drop happen; for anything else the cursor shows that it isn't
  // possible.
  if (!gIsBusy && !mwsFileOf(Event->mimeData()).isEmpty()) Event->acceptProposedAction();
}

void TQVWorkspaceForm::dropEvent(QDropEvent* Event) {
  QString path = mwsFileOf(Event->mimeData());
  // Checked again, since a run may have begun after the drag entered the window.
  if (path.isEmpty() || gIsBusy) return;
  Event->acceptProposedAction();
  openWorkspaceFile(path);
}

void TQVWorkspaceForm::openWorkspaceFile(const QString& FileName) {
  if (gIsBusy) return;
  QVRunCommand(this, [&] {
    // Encoded as the platform writes file names; fillRecentMenu uses decodeName to turn such a
    // path back.
    const std::string path = QFile::encodeName(FileName).toStdString();
    // The row count tells afterwards whether the attempt logged something. With 3 rows before and
    // 4 after, the new row's Event becomes the error text; with no new row the general message
    // with the path is used.
    const size_t rows = fRows.size();
    if (!QVSendMessageText(this, QVM_EXE_OPENURL, path).Answer())
      throw EQVError(fRows.size() > rows ? fRows.back()->Event
                                         : "Unable to open workspace (" + path + ").");
  });
  updateActions();
}

void TQVWorkspaceForm::fillRecentMenu() {
  // Removes the entries of the last time, including those made for links that may be gone.
  fRecentMenu->clear();
  TAOptions* options = gHub ? gHub->Options() : nullptr;
  // Without a hub or options the menu stays empty, without even the "(none)" line.
  if (!options) return;
  auto* links = options->GetAGeneral()->GetAWorkspaceLinks();
  int n = 0;
  for (links->First(); !links->Eol(); links->Next()) {
    QString path = QFile::decodeName(links->GetAWorkspaceLink()->GetUrl().c_str());
    QString name = QString::fromUtf8(links->GetAWorkspaceLink()->GetName());
    // The first entry could read "&1 Other  (/home/other.mws)". Name and path go in with a single
    // call, so a "%3" inside a name isn't taken for a placeholder.
    QAction* a = fRecentMenu->addAction(QString("&%1 %2  (%3)").arg(++n).arg(name, path));
    // The path is copied into the lambda, because the links' cursor has moved on by the time the
    // entry is chosen.
    connect(a, &QAction::triggered, this, [this, path] { openWorkspaceFile(path); });
  }
  if (n == 0) fRecentMenu->addAction("(none)")->setEnabled(false);
}

void TQVWorkspaceForm::restoreLayout(TAOptions_AInterface& Interface) {
  auto* w = Interface.GetMainWindow();
  if (w->GetWidth() <= 0 || w->GetHeight() <= 0) return;  // never stored: the defaults
  resize(w->GetWidth(), w->GetHeight());
  move(w->GetLeft(), w->GetTop());
  // Maximizing comes after size and position are set, so leaving that state returns to the stored
  // rectangle.
  if (w->GetState() & Qt::WindowMaximized) setWindowState(Qt::WindowMaximized);
  // Set directly as well as through the action, because setChecked emits nothing when the mark
  // already has that value.
  fToolBar->setVisible(Interface.GetShowToolBar());
  statusBar()->setVisible(Interface.GetShowStatusBar());
  action("acToolbar")->setChecked(Interface.GetShowToolBar());
  action("acStatusBar")->setChecked(Interface.GetShowStatusBar());
}

void TQVWorkspaceForm::storeLayout(TAOptions_AInterface& Interface) {
  // Only changed values are set, so options that did not change are not written again.
  auto* w = Interface.GetMainWindow();
  // For a maximized window this is the rectangle it returns to, not the full screen; when Qt knows
  // none, the current geometry is taken.
  const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
  // Only the maximized bit is kept, so a minimized window is not stored as such.
  const int state = static_cast<int>(windowState() & Qt::WindowMaximized);
  if (w->GetWidth() != g.width()) w->SetWidth(g.width());
  if (w->GetHeight() != g.height()) w->SetHeight(g.height());
  if (w->GetLeft() != g.x()) w->SetLeft(g.x());
  if (w->GetTop() != g.y()) w->SetTop(g.y());
  if (w->GetState() != state) w->SetState(state);
  // The check mark is read instead of isVisible(), which is false for any bar whose window is
  // hidden.
  const bool tools = action("acToolbar")->isChecked();
  const bool status = action("acStatusBar")->isChecked();
  if (Interface.GetShowToolBar() != tools) Interface.SetShowToolBar(tools);
  if (Interface.GetShowStatusBar() != status) Interface.SetShowStatusBar(status);
}

void TQVWorkspaceForm::cmdSetTitle(const std::string& Text) {
  setWindowTitle(QString::fromUtf8(Text));
}

void TQVWorkspaceForm::cmdSetTreeCaption(const std::string& Text) {
  fTreeCaption->setText(QString::fromUtf8(Text));
  // The tip repeats the caption, which can be cut short in a narrow pane.
  fTreeCaption->setToolTip(fTreeCaption->text());
}

void TQVWorkspaceForm::updateListCaption() {
  fListCaption->setText(QString("Application Event Log (%1 items)").arg(fRows.size()));
  fListCaption->setToolTip(fListCaption->text());
}

void TQVWorkspaceForm::cmdAppendList(std::unique_ptr<TQVListElement> Element) {
  QList<QStandardItem*> cells;
  // The order matches the header set in createPanes: Category, Date, Time, Source, Event.
  for (const std::string& text : {CategoryToString(Element->Category), Element->Date, Element->Time,
                                  Element->Source, Element->Event}) {
    auto* cell = new QStandardItem(QString::fromUtf8(text));
    cell->setToolTip(cell->text());
    cells.append(cell);
  }
  fListModel->appendRow(cells);
  // The move comes after the cells are built, because Element is null from here on. Model and
  // fRows each grow by one row, which keeps their numbers equal.
  fRows.push_back(std::move(Element));
  fList->scrollToBottom();
  updateListCaption();
}

void TQVWorkspaceForm::cmdClearList() {
  fListModel->removeRows(0, fListModel->rowCount());
  // Cleared together with the model's rows, as opening a row looks up fRows by row number.
  fRows.clear();
  updateListCaption();
}

QStandardItem* TQVWorkspaceForm::itemOf(const TQVTreeElement& Element) const {
  // ItemId holds the item that makeItem created, or null once cmdDeleteTree has removed it.
  return static_cast<QStandardItem*>(Element.ItemId);
}

static QStandardItem* makeItem(TQVTreeElement& Element) {
  auto* item = new QStandardItem(QString::fromUtf8(Element.Caption));
  // Item and element now point at each other. The item holds a bare address, so the element must
  // stay alive and in place as long as its item is in the tree.
  item->setData(QVariant::fromValue<void*>(&Element), cElementRole);
  item->setEditable(false);
  Element.ItemId = item;
  return item;
}

void TQVWorkspaceForm::cmdAddSiblingTree(TQVTreeElement* Element, TQVTreeElement& Sibling) {
  // A null or top-level Element puts the sibling at the top level. It is appended after the last
  // row, not right behind Element.
  QStandardItem* parent = Element && itemOf(*Element)->parent() ? itemOf(*Element)->parent()
                                                                : fTreeModel->invisibleRootItem();
  parent->appendRow(makeItem(Sibling));
}

void TQVWorkspaceForm::cmdAddChildTree(TQVTreeElement& Element, TQVTreeElement& Child) {
  itemOf(Element)->appendRow(makeItem(Child));
  // Keeps the new child visible; a row with children would otherwise start closed.
  fTree->expand(itemOf(Element)->index());
}

void TQVWorkspaceForm::cmdDeleteTree(TQVTreeElement& Element) {
  QStandardItem* item = itemOf(Element);
  // An element that has no item any more is ignored, so deleting it twice does nothing.
  if (!item) return;
  // Taking the current node away would move the selection to a neighbour without asking.
  fClearingTree = true;
  // Walks from the current row up to the top, so the selection is also cleared when the removed
  // node is an ancestor: with "Files" current, deleting its project clears it.
  for (QModelIndex at = fTree->currentIndex(); at.isValid(); at = at.parent())
    if (at == item->index()) {
      fTreeSelection->clear();
      break;
    }
  QStandardItem* parent = item->parent() ? item->parent() : fTreeModel->invisibleRootItem();
  // Removes the item together with everything below it.
  parent->removeRow(item->row());
  fClearingTree = false;
  // Later calls for this element, such as cmdSetTreeText, find null and do nothing.
  Element.ItemId = nullptr;
}

void TQVWorkspaceForm::cmdClearTree() {
  fClearingTree = true;
  // Done before the rows go, so that the view has no current row to move to a neighbour. The flag
  // around it makes requestSelection agree without sending messages.
  fTreeSelection->clear();
  fTreeModel->removeRows(0, fTreeModel->rowCount());
  fClearingTree = false;
}

void TQVWorkspaceForm::cmdSetTreeText(TQVTreeElement& Element, const std::string& Text) {
  if (QStandardItem* item = itemOf(Element)) item->setText(QString::fromUtf8(Text));
}

void TQVWorkspaceForm::cmdSelectTree(TQVTreeElement& Element) {
  // Goes through the asking selection model, so a selection made by code needs the same consent as
  // a click, except while a request is already running.
  if (QStandardItem* item = itemOf(Element))
    fTreeSelection->setCurrentIndex(item->index(), QItemSelectionModel::ClearAndSelect);
}

TQVTreeElement* TQVWorkspaceForm::cmdSelectedTree() { return elementAt(fTree->currentIndex()); }

bool TQVWorkspaceForm::requestSelection(const QModelIndex& Index) {
  // The handler of a select message may itself call cmdSelectTree. fSelecting lets that inner
  // change pass, which would otherwise ask again and recurse.
  if (fClearingTree || fSelecting) return true;
  TQVTreeElement* element = elementAt(Index);
  if (!element) return true;
  // During a run the selection stays where it is, so a click changes nothing.
  if (gIsBusy) return false;
  fSelecting = true;
  bool allowed = false;
  QVRunCommand(this, [&] {
    if (!QVSendMessageObject(this, QVM_CAN_SELECTPROJECT, element).Answer()) return;
    QVSendMessageObject(this, QVM_EXE_SELECTPROJECT, element);
    // Reached only if the Can message agreed and the Exe message didn't throw; in the other cases
    // the tree keeps its old selection.
    allowed = true;
  });
  fSelecting = false;
  return allowed;
}

QWidget* TQVWorkspaceForm::widgetOf(TQVObjectEditorForm& Form) const {
  // A cast across to the other base: the form must also derive from QWidget, as a dialog that is
  // an editor form does.
  auto* widget = dynamic_cast<QWidget*>(&Form);
  if (!widget) throw EQVError("Unable to show editor form (not a widget).");
  return widget;
}

void TQVWorkspaceForm::cmdAddEditor(TQVObjectEditorForm& Form) {
  QWidget* widget = widgetOf(Form);
  // Takes the window flags off a form that may be a dialog, so that it becomes an ordinary page of
  // the stack.
  widget->setWindowFlags(Qt::Widget);
  // The stack becomes the Qt parent, though the form still belongs to its editor; the destructor
  // hands it back.
  fViews->addWidget(widget);
}

void TQVWorkspaceForm::cmdShowEditor(TQVObjectEditorForm& Form) {
  // The form must have been added with cmdAddEditor before, as the stack can only switch to a page
  // it holds.
  fViews->setCurrentWidget(widgetOf(Form));
}

void TQVWorkspaceForm::cmdHideEditors() { fViews->setCurrentWidget(fNoView); }

void TQVWorkspaceForm::cmdShow() {
  show();
  // Divides the panes again now that the window is shown and its splitters have real sizes.
  layoutPanes();
}

void TQVWorkspaceForm::openQueryDesigner() {
  // Built at the first call and kept, so opening it again brings back the same window with its
  // contents.
  if (!fDesigner) {
    fDesigner = new TQVQueryDesigner(
        gHub ? gHub->Options() : nullptr,
        [this]() -> TAWorkspace_AProjects_AProject* {
          auto* model = dynamic_cast<TQVProjectModel*>(Owner());
          return model ? model->SelectedProject() : nullptr;
        },
        this);
    // The first file of the selected project, when there is one to show.
    auto* model = dynamic_cast<TQVProjectModel*>(Owner());
    TAWorkspace_AProjects_AProject* project = model ? model->SelectedProject() : nullptr;
    // Only done when the designer is created: reopening it later doesn't load a file over the one
    // it shows.
    if (project && project->GetAFiles()->Count() > 0) {
      auto* files = project->GetAFiles();
      files->First();
      try {
        fDesigner->OpenFile(files->GetAFile()->GetQualifiedName());
      } catch (const std::exception&) {
        // The designer opens empty; its Open button names the file then.
      }
    }
  }
  fDesigner->show();
  // The window may already be open behind others, where show() alone would not bring it forward.
  fDesigner->raise();
  fDesigner->activateWindow();
}

// Null until the designer has been opened for the first time.
TQVQueryDesigner* TQVWorkspaceForm::queryDesigner() const { return fDesigner; }
