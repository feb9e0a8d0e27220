// The main window: the workspace tree on the left, the editor of the selected entry on the right
// and the application event log below. It holds no workspace logic: every command action sends
// its command message from the window (QVM_CAN_... enables it, QVM_EXE_... runs it), and the
// models drive the window through the cmd... operations.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

#include "QVWorkspaceFormIntf.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QToolBar;
class QToolButton;
class QTreeView;
class TAOptions_AInterface;
class TQVQueryDesigner;
class TQVTreeSelectionModel;

class TQVWorkspaceForm : public QMainWindow, public IQVWorkspaceForm {
  Q_OBJECT
 public:
  /// Owner: the component after the window in the owner chain (the project model).
  explicit TQVWorkspaceForm(TQVComponent* Owner = nullptr, QWidget* Parent = nullptr);
  ~TQVWorkspaceForm() override;

  void cmdSetTitle(const std::string& Text) override;
  void cmdSetTreeCaption(const std::string& Text) override;
  void cmdAppendList(std::unique_ptr<TQVListElement> Element) override;
  void cmdClearList() override;
  void cmdAddSiblingTree(TQVTreeElement* Element, TQVTreeElement& Sibling) override;
  void cmdAddChildTree(TQVTreeElement& Element, TQVTreeElement& Child) override;
  void cmdDeleteTree(TQVTreeElement& Element) override;
  void cmdClearTree() override;
  void cmdSetTreeText(TQVTreeElement& Element, const std::string& Text) override;
  void cmdSelectTree(TQVTreeElement& Element) override;
  TQVTreeElement* cmdSelectedTree() override;
  void cmdAddEditor(TQVObjectEditorForm& Form) override;
  void cmdShowEditor(TQVObjectEditorForm& Form) override;
  void cmdHideEditors() override;
  void cmdShow() override;

  /// Enables every command action by its Can message (none while busy).
  void updateActions();
  /// Opens a workspace file (command line, drop, recent menu); an error is shown.
  void openWorkspaceFile(const QString& FileName);
  /// Window geometry and bars from the options, and back.
  void restoreLayout(TAOptions_AInterface& Interface);
  void storeLayout(TAOptions_AInterface& Interface);

  QAction* action(const char* Name) const;
  /// Tools > Query Designer: one designer window, over the selected project's first file.
  void openQueryDesigner();
  TQVQueryDesigner* queryDesigner() const;
  QTreeView* tree() const { return fTree; }
  QTableView* eventList() const { return fList; }
  QStackedWidget* viewPane() const { return fViews; }
  QLabel* treeCaption() const { return fTreeCaption; }
  QLabel* listCaption() const { return fListCaption; }
  bool treeCollapsed() const { return fTreeCollapsed; }
  bool listCollapsed() const { return fListCollapsed; }
  float splitLeftRight() const { return fSplitLeftRight; }
  float splitTopBottom() const { return fSplitTopBottom; }

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TCommandAction {
    QAction* Action;
    uint32_t Can;
    uint32_t Exe;
  };

  void createActions();
  void createMenus();
  void createPanes();
  QAction* addAction(const char* Name, const QString& Caption, int Icon);
  void addCommand(const char* Name, const QString& Caption, int Icon, uint32_t Can, uint32_t Exe,
                  const QList<QKeySequence>& Keys = {});
  void runCommand(uint32_t Exe);
  void editAction(const char* Slot);
  void toggleList();
  void toggleTree();
  void layoutPanes();
  void updateListCaption();
  void fillRecentMenu();
  /// The tree's change request: may the selection move to the node of Index?
  bool requestSelection(const QModelIndex& Index);
  QStandardItem* itemOf(const TQVTreeElement& Element) const;
  QWidget* widgetOf(TQVObjectEditorForm& Form) const;
  static QIcon icon(int Index);

  std::vector<TCommandAction> fCommands;
  std::vector<std::unique_ptr<TQVListElement>> fRows;
  QStandardItemModel* fTreeModel = nullptr;
  TQVTreeSelectionModel* fTreeSelection = nullptr;
  QStandardItemModel* fListModel = nullptr;
  QTreeView* fTree = nullptr;
  QTableView* fList = nullptr;
  QStackedWidget* fViews = nullptr;
  QWidget* fNoView = nullptr;
  QLabel* fTreeCaption = nullptr;
  QLabel* fListCaption = nullptr;
  QToolButton* fTreeToggle = nullptr;
  QToolButton* fListToggle = nullptr;
  QWidget* fTreePane = nullptr;
  QWidget* fListPane = nullptr;
  QSplitter* fTopBottom = nullptr;
  QSplitter* fLeftRight = nullptr;
  QToolBar* fToolBar = nullptr;
  QMenu* fRecentMenu = nullptr;
  QPointer<TQVQueryDesigner> fDesigner;
  float fSplitLeftRight = 0.25f;
  float fSplitTopBottom = 0.25f;
  int fLeftPanelWidth = 0;
  int fBottomPanelHeight = 0;
  bool fTreeCollapsed = false;
  bool fListCollapsed = false;
  bool fSelecting = false;  // a selection change is being asked for
  bool fClearingTree = false;
};
