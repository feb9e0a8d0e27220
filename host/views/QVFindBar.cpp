/*
 * Gives a text view a find row that knows nothing of the text itself: the search and the jump to
 * the other end come in as callbacks. Next, Previous and the Enter key all lead to FindText, which
 * may call both. The bar starts hidden until Activate shows it.
 */
#include "QVFindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

TQVFindBar::TQVFindBar(QWidget* Parent, TFind Find, TWrap Wrap)
    : QWidget(Parent), fFind(std::move(Find)), fWrap(std::move(Wrap)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(new QLabel(tr("Find:"), this));
  fField = new QLineEdit(this);
  fField->setObjectName("findField");
  fField->setClearButtonEnabled(true);
  layout->addWidget(fField, 1);
  auto* next = new QPushButton(tr("Next"), this);
  next->setObjectName("findNext");
  auto* previous = new QPushButton(tr("Previous"), this);
  previous->setObjectName("findPrevious");
  layout->addWidget(next);
  layout->addWidget(previous);
  fStatus = new QLabel(this);
  layout->addWidget(fStatus);
  auto* close = new QToolButton(this);
  close->setText(QStringLiteral("\u00D7"));
  close->setToolTip(tr("Close"));
  close->setAutoRaise(true);
  layout->addWidget(close);
  connect(next, &QPushButton::clicked, this, [this] { FindText(false); });
  connect(previous, &QPushButton::clicked, this, [this] { FindText(true); });
  // The filter sees the field's keys before the field does, so Enter and Escape can be taken over.
  fField->installEventFilter(this);
  connect(close, &QToolButton::clicked, this, &QWidget::hide);
  hide();
}

void TQVFindBar::Activate() {
  show();
  fField->setFocus(Qt::ShortcutFocusReason);
  fField->selectAll();
}

bool TQVFindBar::FindText(bool Backward, const QString& Text) {
  const QString text = Text.isEmpty() ? fField->text() : Text;
  fStatus->clear();
  if (text.isEmpty()) return false;
  if (fFind(text, Backward)) return true;
  // Only one wrap is made, so a text that does not occur ends after two searches. The current
  // place then stays at the end to which the wrap moved it.
  fWrap(Backward);
  if (fFind(text, Backward)) return true;
  fStatus->setText(tr("Not found"));
  return false;
}

QString TQVFindBar::Status() const { return fStatus->text(); }

bool TQVFindBar::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == fField && Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() == Qt::Key_Escape) {
      hide();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      FindText((key->modifiers() & Qt::ShiftModifier) != 0);
      // Answering true stops the key here, so it reaches neither the field nor a default button.
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}
