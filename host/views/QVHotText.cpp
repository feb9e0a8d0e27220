/*
 * Shows rich text with clickable stretches in it. Embeds are registered first; loading the text
 * then swaps each placeholder for its embed's caption and records where that caption begins. The
 * mouse events of the view's viewport pass through the event filter, which turns the pointer
 * position into a text position and looks for the embed whose recorded stretch covers it. Embeds
 * have to be there before the load, since a placeholder without one raises an error.
 */
#include "QVHotText.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "QVErrors.h"
#include "QVRtfReader.h"
#include "QVUtility.h"

namespace {

// The cast to unsigned char matters for UTF-8 bytes above 127: as negative chars they would be
// outside the range tolower accepts.
std::string lowerCase(std::string S) {
  for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

}  // namespace

TQVHotTextEmbed& TQVHotTextEmbed::Create(TQVHotText& HotText, const std::string& Name,
                                         const std::string& Caption) {
  return CreateWired(HotText, Name, Caption, nullptr, nullptr);
}

TQVHotTextEmbed& TQVHotTextEmbed::CreateWired(TQVHotText& HotText, const std::string& Name,
                                              const std::string& Caption, TAction OnAct,
                                              TAction OnContext) {
  std::unique_ptr<TQVHotTextEmbed> embed(
      new TQVHotTextEmbed(HotText, Caption, std::move(OnAct), std::move(OnContext)));
  // Taken before the move empties the pointer. The reference stays good while the list grows,
  // because the list holds pointers to the embeds; ClearEmbeds ends it.
  TQVHotTextEmbed& made = *embed;
  HotText.AddEmbed(Name, std::move(embed));
  return made;
}

TQVHotText::TQVHotText(QWidget* Parent) : QWidget(Parent) {
  fRichEdit = new QTextBrowser(this);
  fRichEdit->setObjectName("RichEdit");
  fRichEdit->setFrameShape(QFrame::NoFrame);
  fRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  fRichEdit->setOpenLinks(false);
  fRichEdit->setTextInteractionFlags(Qt::NoTextInteraction);
  fRichEdit->setContextMenuPolicy(Qt::NoContextMenu);
  fRichEdit->viewport()->setCursor(Qt::ArrowCursor);
  // Without tracking, moves arrive only while a button is down and the hand would not show on
  // hovering. The filter sits on the viewport because a scroll area receives its mouse events
  // there.
  fRichEdit->viewport()->setMouseTracking(true);
  fRichEdit->viewport()->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fRichEdit);
}

TQVHotText::~TQVHotText() { ClearEmbeds(); }

void TQVHotText::AddEmbed(const std::string& Name, std::unique_ptr<TQVHotTextEmbed> Embed) {
  TQVHotTextEmbed* existing = nullptr;
  // On a duplicate the embed passed in is destroyed with the exception and the registered one
  // stays.
  if (FindEmbed(Name, existing)) throw EQVError("Embed already exists (" + Name + ").");
  fEmbeds.emplace_back(Name, std::move(Embed));
}

bool TQVHotText::FindEmbed(const std::string& Name, TQVHotTextEmbed*& Embed) const {
  const std::string key = lowerCase(Name);
  for (const auto& [name, embed] : fEmbeds) {
    if (lowerCase(name) == key) {
      Embed = embed.get();
      return true;
    }
  }
  Embed = nullptr;
  return false;
}

void TQVHotText::ClearEmbeds() { fEmbeds.clear(); }

void TQVHotText::LoadFromFile(const std::string& FileName) {
  LoadFromRtf(QByteArray::fromStdString(QVReadWholeFile(FileName)));
}

void TQVHotText::LoadFromRtf(const QByteArray& Rtf) {
  QVReadRtf(Rtf, *fRichEdit->document());
  ProcessPlaceholders();
}

void TQVHotText::ProcessPlaceholders() {
  QTextDocument* doc = fRichEdit->document();
  QString rest = doc->toPlainText();
  int position = 0;
  const QString left = QString::fromLatin1(cTokenLeft), right = QString::fromLatin1(cTokenRight);
  while (!rest.isEmpty()) {
    const qsizetype open = rest.indexOf(left);
    if (open < 0) break;
    // The search starts behind the opening token, so the "%" of "<%>" is not taken for both tokens
    // at once. An opening token that is never closed stays in the text as it is.
    const qsizetype close = rest.indexOf(right, open + left.size());
    if (close < 0) break;
    const QString placeholder = rest.mid(open, close + right.size() - open);
    const int start = position + static_cast<int>(open);
    TQVHotTextEmbed* embed = nullptr;
    // The tokens are part of the key, so an embed has to be registered as "<%Name%>".
    if (!FindEmbed(placeholder.toStdString(), embed))
      throw EQVError("Unknown embed (" + placeholder.toStdString() + ").");
    embed->fSelStart = start;
    // The caption takes the format of the placeholder's first character.
    QTextCursor cursor(doc);
    // charFormat() describes the character before the cursor, hence the one step past the start.
    cursor.setPosition(start + 1);
    const QTextCharFormat format = cursor.charFormat();
    cursor.setPosition(start);
    cursor.setPosition(start + static_cast<int>(placeholder.size()), QTextCursor::KeepAnchor);
    const QString caption = QString::fromUtf8(embed->fCaption);
    cursor.insertText(caption, format);
    // Moves on behind the caption, so a caption that itself contains a token is not scanned. In
    // "Hi <%A%> x" with the caption "Bob", start is 3, position becomes 6 and rest becomes " x".
    // Lengths are counted in QString units, as document positions are, not in UTF-8 bytes.
    position = start + static_cast<int>(caption.size());
    rest = rest.mid(close + right.size());
  }
}

void TQVHotText::SetColor(const QColor& Color) {
  QPalette p = palette();
  p.setColor(QPalette::Window, Color);
  p.setColor(QPalette::Base, Color);
  setPalette(p);
  // A plain widget does not paint its Window colour unless this is on.
  setAutoFillBackground(true);
  fRichEdit->setPalette(p);
  fRichEdit->viewport()->setPalette(p);
}

TQVHotTextEmbed* TQVHotText::EmbedFromPos(int X, int Y) const {
  // Only a point over the text itself counts (not the blank to the right of a line).
  const QPoint at(X + fRichEdit->horizontalScrollBar()->value(),
                  Y + fRichEdit->verticalScrollBar()->value());
  const int index = fRichEdit->document()->documentLayout()->hitTest(at, Qt::ExactHit);
  if (index < 0) return nullptr;
  for (const auto& [name, embed] : fEmbeds) {
    const int length = static_cast<int>(QString::fromUtf8(embed->fCaption).size());
    // The end is included because the hit test answers a caret position: the right half of the
    // caption's last character gives the position behind it.
    if (embed->fSelStart <= index && index <= embed->fSelStart + length) return embed.get();
  }
  return nullptr;
}

bool TQVHotText::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != fRichEdit->viewport()) return QWidget::eventFilter(Watched, Event);
  switch (Event->type()) {
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(Event);
      TQVHotTextEmbed* embed =
          EmbedFromPos(e->position().toPoint().x(), e->position().toPoint().y());
      fRichEdit->viewport()->setCursor(embed && embed->fOnAct ? Qt::PointingHandCursor
                                                              : Qt::ArrowCursor);
      // Handled events stop here, so the browser never sees them and cannot reset the cursor.
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(Event);
      TQVHotTextEmbed* embed =
          EmbedFromPos(e->position().toPoint().x(), e->position().toPoint().y());
      if (embed && e->button() == Qt::LeftButton && embed->fOnAct) embed->fOnAct(*embed);
      if (embed && e->button() == Qt::RightButton && embed->fOnContext) embed->fOnContext(*embed);
      return true;
    }
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
      return true;
    default:
      return QWidget::eventFilter(Watched, Event);
  }
}
