/*
 * Draws the busy window inside the main window and holds back user input while a run is going on.
 * The caller sets a cancel handler, installs the hooks with a function that tells whether the
 * program is busy, and updates message and bar. ProcessPendingInput lets events through in
 * between, and eventFilter then decides which of them reach a widget. The Cancel button and Esc
 * both end in the same handler. The flags fFiltering and fCursorSet keep the application-wide
 * filter and cursor balanced, and the destructor undoes both.
 */
#include "QVWaitWindow.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "QVCommand.h"
#include "QVInterfacePtr.h"

bool gQVApplicationTerminating = false;

TQVWaitWindow::TQVWaitWindow(QWidget* Parent) : QFrame(Parent) {
  setObjectName("WaitWindow");
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  setLineWidth(2);
  setAutoFillBackground(true);
  setCursor(Qt::ArrowCursor);

  auto* caption = new QLabel("Wait", this);
  caption->setObjectName("WaitCaption");
  caption->setAutoFillBackground(true);
  QPalette captionColours = caption->palette();
  captionColours.setColor(QPalette::Window, palette().color(QPalette::Highlight));
  captionColours.setColor(QPalette::WindowText, palette().color(QPalette::HighlightedText));
  caption->setPalette(captionColours);
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  caption->setContentsMargins(6, 2, 6, 2);
  caption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  fMessage = new QLabel(this);
  fMessage->setObjectName("WaitMessage");
  fMessage->setWordWrap(true);
  fBar = new QProgressBar(this);
  fBar->setObjectName("WaitBar");
  fBar->setRange(0, 100);
  fBar->setTextVisible(false);
  fBar->setFixedHeight(13);
  fCancel = new QPushButton("C&ancel", this);
  fCancel->setObjectName("WaitCancel");
  // Clicking Cancel leaves the keyboard focus where it was in the main window.
  fCancel->setFocusPolicy(Qt::NoFocus);
  // The handler is looked up at the click, so SetOnCancel may be called or changed at any time
  // after construction.
  connect(fCancel, &QPushButton::clicked, this, [this] {
    if (fOnCancel) fOnCancel();
  });

  auto* body = new QVBoxLayout;
  body->setContentsMargins(10, 8, 10, 8);
  body->addWidget(fMessage);
  body->addWidget(fBar);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(fCancel);
  body->addStretch(1);
  body->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  // These 2 pixels on each side are the 4 added to width and height in the fixed size below: 459 +
  // 4 = 463. Change them together.
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(0);
  layout->addWidget(caption);
  layout->addLayout(body, 1);
  // The client area is 459 x 103 pixels under its caption.
  setFixedSize(459 + 4, 103 + caption->sizeHint().height() + 4);
  // An explicit hide is needed: a child created before its parent is shown would otherwise appear
  // together with it.
  hide();
}

TQVWaitWindow::~TQVWaitWindow() {
  RemoveInputHooks();
  // Pops the override cursor only if this window pushed one, so that a cursor set elsewhere stays.
  if (fCursorSet) QApplication::restoreOverrideCursor();
  TQVIntf<IQVProgress> progress = QVCreateInstance(static_cast<IQVLog*>(nullptr));
  TQVIntf<IQVHotSwapProgress> hotSwap;
  progress->QueryInterface(IID_IQVHotSwapProgress, reinterpret_cast<void**>(hotSwap.out()));
  // The interface is optional; when the query leaves hotSwap null, nobody is told.
  if (hotSwap) hotSwap->WidgetDestroyed(this);
}

void TQVWaitWindow::SetMessage(const std::string& Message) {
  fMessage->setText(QString::fromUtf8(Message));
}

void TQVWaitWindow::SetBar(int Percentage) {
  fBar->setValue(Percentage);
  // Emitted after the bar is set and on every call, even if the value did not change.
  emit barChanged(Percentage);
}

void TQVWaitWindow::ShowBar(bool Visible) {
  // The bar keeps its room, so the window does not change its layout when it appears.
  QSizePolicy policy = fBar->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  fBar->setSizePolicy(policy);
  fBar->setVisible(Visible);
}

void TQVWaitWindow::CenterAndShow() {
  if (QWidget* main = parentWidget())
    move((main->width() - width()) / 2, (main->height() - height()) / 2);
  raise();
  show();
}

void TQVWaitWindow::Hide() { hide(); }

// Runs handlers from inside the caller, including the cancel handler, so the caller's state may
// have changed on return.
void TQVWaitWindow::ProcessPendingInput() { QCoreApplication::processEvents(); }

void TQVWaitWindow::SetOnCancel(std::function<void()> OnCancel) { fOnCancel = std::move(OnCancel); }

void TQVWaitWindow::InstallInputHooks(std::function<bool()> IsBusy) {
  // A repeated call replaces the busy test but does not install the filter again.
  fIsBusy = std::move(IsBusy);
  if (!fFiltering) qApp->installEventFilter(this);
  fFiltering = true;
}

void TQVWaitWindow::RemoveInputHooks() {
  // qApp is null once the application object is gone, and the window may be destroyed after that.
  if (fFiltering && qApp) qApp->removeEventFilter(this);
  fFiltering = false;
}

void TQVWaitWindow::SetBusyCursor(bool Busy) {
  // Qt keeps override cursors on a stack, so each push needs exactly one pop. Repeated calls with
  // the same value do nothing.
  if (Busy == fCursorSet) return;
  if (Busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
  fCursorSet = Busy;
}

void TQVWaitWindow::RestoreApplication() {
  if (QWidget* main = window(); main && main->isMinimized()) main->showNormal();
}

bool TQVWaitWindow::ApplicationTerminating() {
  return gQVApplicationTerminating || QCoreApplication::closingDown();
}

bool TQVWaitWindow::Confirm(const std::string& Message) {
  return QMessageBox::question(parentWidget(), cQVBoxCaption, QString::fromUtf8(Message),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TQVWaitWindow::isMine(QObject* Object) const {
  // Starts with the object itself, so the window counts as its own, as do the widgets inside it.
  for (QObject* o = Object; o; o = o->parent())
    if (o == this) return true;
  return false;
}

// Returning true drops the event, returning false lets it go on to its target. Without a busy
// function, or when it answers false, everything passes.
bool TQVWaitWindow::eventFilter(QObject* Watched, QEvent* Event) {
  // Input reaches a window first and then its widget; judging at the widget keeps the Cancel
  // button's click.
  if (!Watched->isWidgetType() || !fIsBusy || !fIsBusy()) return false;
  switch (Event->type()) {
    case QEvent::KeyPress:
      // Esc is the keyboard's Cancel; every other key is dropped while busy.
      if (static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape && fOnCancel) fOnCancel();
      return true;
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      // Clicks reach only the Wait window: a command started now would free what the run uses.
      return !isMine(Watched);
    // Painting, timers and other events go on, so the windows keep redrawing during a run.
    default:
      return false;
  }
}
