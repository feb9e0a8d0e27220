// The "Wait" window: drawn over the main window while the program is busy, with a message, a
// progress bar and a Cancel button; and the input blocking of a busy period, an application-wide
// event filter.
#pragma once

#include <QFrame>
#include <functional>

#include "QVProgressForm.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TQVWaitWindow : public QFrame, public IQVProgressWindow {
  Q_OBJECT
 public:
  /// Parent: the main window the window is drawn in.
  explicit TQVWaitWindow(QWidget* Parent);
  ~TQVWaitWindow() override;

  void SetMessage(const std::string& Message) override;
  void SetBar(int Percentage) override;
  void ShowBar(bool Visible) override;
  void CenterAndShow() override;
  void Hide() override;
  void ProcessPendingInput() override;
  void SetOnCancel(std::function<void()> OnCancel) override;
  void InstallInputHooks(std::function<bool()> IsBusy) override;
  void RemoveInputHooks() override;
  void SetBusyCursor(bool Busy) override;
  void RestoreApplication() override;
  bool ApplicationTerminating() override;
  bool Confirm(const std::string& Message) override;

  QPushButton* CancelButton() const { return fCancel; }
  QProgressBar* Bar() const { return fBar; }
  QLabel* MessageLabel() const { return fMessage; }

 signals:
  /// The bar was set (tests act at a given file of a run).
  void barChanged(int Percentage);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  bool isMine(QObject* Object) const;

  QLabel* fMessage;
  QProgressBar* fBar;
  QPushButton* fCancel;
  std::function<void()> fOnCancel;
  std::function<bool()> fIsBusy;
  bool fFiltering = false;
  bool fCursorSet = false;
};

/// Set once the message loop has ended: from then on the Wait window is not shown.
extern bool gQVApplicationTerminating;
