// Three views of a project: its options (package, query, limits, processing switches, Run), the
// errors its last run recorded, and the hits page of that run. Each edits the live document
// objects and follows their changes while it is alive.
#pragma once

#include <QComboBox>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>

#include "QVObjectEditor.h"
#include "QVObjectSchema.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;
class QTextBrowser;
class TQVFindBar;

/// A pick list that rebuilds its entries each time it opens, so that packages and queries
/// installed meanwhile appear.
class TQVPickList : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnOpen;
  void showPopup() override {
    if (OnOpen) OnOpen();
    QComboBox::showPopup();
  }
};

class TQVProjectOptionsEditForm : public QWidget, public TQVObjectEditorForm {
  Q_OBJECT
 public:
  explicit TQVProjectOptionsEditForm(TQVObjectEditor& Editor);

  void ObjectToForm() override;
  void FormToObject() override;

  QLineEdit* NameEdit() const { return fName; }
  QPlainTextEdit* DescriptionEdit() const { return fDescription; }
  TQVPickList* PackageList() const { return fPackage; }
  TQVPickList* QueryList() const { return fQuery; }
  QComboBox* MaxErrorsList() const { return fMaxErrors; }
  QLineEdit* DefinesEdit() const { return fDefines; }
  QLineEdit* SearchPathEdit() const { return fSearchPath; }
  QComboBox* EncodingList() const { return fEncoding; }
  QCheckBox* WhitespaceBox() const { return fWhitespace; }
  QCheckBox* IncludesBox() const { return fIncludes; }
  QPushButton* RunButton() const { return fRun; }
  /// Enables Run by QVM_CAN_RUN.
  void UpdateActions();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TAWorkspace_AProjects_AProject* Project() const;
  void FillPackages();
  void FillQueries();
  void FillMaxErrors();
  /// Stores the typed encoding once iconv knows it; an unknown name is shown, and the stored
  /// name comes back into the field.
  void StoreEncoding();

  QLineEdit* fName;
  QPlainTextEdit* fDescription;
  TQVPickList* fPackage;
  TQVPickList* fQuery;
  QComboBox* fMaxErrors;
  QLineEdit* fDefines;
  QLineEdit* fSearchPath;
  QComboBox* fEncoding;
  QCheckBox* fWhitespace;
  QCheckBox* fIncludes;
  QPushButton* fRun;
  bool fFilling = false;
  bool fStoringEncoding = false;
};

class TQVErrorsEditForm : public QWidget, public TQVObjectEditorForm {
  Q_OBJECT
 public:
  using TAErrors = TAWorkspace_AProjects_AProject_AErrors;
  explicit TQVErrorsEditForm(TQVObjectEditor& Editor);
  ~TQVErrorsEditForm() override;

  void ObjectToForm() override;
  void FormToObject() override {}

  /// Rebuilds the rows from the bag, in bag order.
  void Rebuild();
  /// Opens the focused row's file at its line (line 1 when the line is no number).
  void ViewFocused();
  void ClearAll();

  QTableView* Table() const { return fTable; }
  /// The rows as the table shows them (the source model, in bag order).
  QStandardItemModel* Model() const { return fModel; }
  QLabel* Caption() const { return fCaption; }
  QMenu* Popup() const { return fPopup; }

 private:
  TAErrors* Bag() const;
  void ScheduleRebuild();

  QLabel* fCaption;
  QTableView* fTable;
  QStandardItemModel* fModel;
  QSortFilterProxyModel* fSorted;
  QMenu* fPopup;
  bool fRebuildPending = false;
};

class TQVHitsEditForm : public QWidget, public TQVObjectEditorForm {
  Q_OBJECT
 public:
  using TAHits = TAWorkspace_AProjects_AProject_AHits;
  explicit TQVHitsEditForm(TQVObjectEditor& Editor);
  ~TQVHitsEditForm() override;

  void ObjectToForm() override;
  void FormToObject() override {}

  /// Writes the page into the private hits folder and shows it; a failed write is shown above
  /// the page, which is then shown from memory.
  void Refresh();
  /// What a click on a link of the page does: a file link opens the viewer at its "#Ln" line.
  void OpenLink(const QUrl& Url);
  /// Hands the page file to the desktop's browser.
  void OpenInBrowser();

  QTextBrowser* Browser() const { return fBrowser; }
  QLabel* Caption() const { return fCaption; }
  QLabel* Problem() const { return fProblem; }
  TQVFindBar* FindBar() const { return fFind; }
  const std::string& PagePath() const { return fPagePath; }
  /// Replaces the desktop's URL opener (tests).
  void SetUrlOpener(std::function<void(const QUrl&)> Opener) { fOpener = std::move(Opener); }

 private:
  TAHits* Hits() const;
  void ScheduleRefresh();

  QLabel* fCaption;
  QLabel* fProblem;
  QTextBrowser* fBrowser;
  TQVFindBar* fFind;
  QPushButton* fOpenInBrowser;
  std::string fPagePath;
  std::function<void(const QUrl&)> fOpener;
  bool fRefreshPending = false;
};

/// Registers the four project views with the editor framework.
void QVRegisterProjectViews();
/// Registers the source viewer: one non-modal window that follows the files it is asked for.
void QVRegisterTextViewer();
