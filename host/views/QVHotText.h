// A read-only rich-text panel over a formatted text file whose placeholders "<%Name%>" are
// replaced by values the program supplies (embeds). An embed with an action shows the pointing
// hand under the mouse and runs its action on a click.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QTextBrowser;
class TQVHotText;

inline constexpr const char* cTokenLeft = "<%";
inline constexpr const char* cTokenRight = "%>";

/// One placeholder value, owned by the hot text it was added to.
class TQVHotTextEmbed {
 public:
  using TAction = std::function<void(TQVHotTextEmbed&)>;

  /// Makes the embed and adds it to HotText under Name (the whole placeholder, "<%Name%>").
  static TQVHotTextEmbed& Create(TQVHotText& HotText, const std::string& Name,
                                 const std::string& Caption);
  static TQVHotTextEmbed& CreateWired(TQVHotText& HotText, const std::string& Name,
                                      const std::string& Caption, TAction OnAct,
                                      TAction OnContext = nullptr);

  const std::string& Caption() const { return fCaption; }
  /// Where the caption was put into the text; 0 until the text is processed.
  int SelStart() const { return fSelStart; }
  bool HasAction() const { return static_cast<bool>(fOnAct); }

 private:
  friend class TQVHotText;
  TQVHotTextEmbed(TQVHotText& Parent, std::string Caption, TAction OnAct, TAction OnContext)
      : fParent(&Parent),
        fCaption(std::move(Caption)),
        fOnAct(std::move(OnAct)),
        fOnContext(std::move(OnContext)) {}

  TQVHotText* fParent;
  std::string fCaption;
  TAction fOnAct;
  TAction fOnContext;
  int fSelStart = 0;
};

class TQVHotText : public QWidget {
  Q_OBJECT
 public:
  explicit TQVHotText(QWidget* Parent = nullptr);
  ~TQVHotText() override;

  /// Raises "Embed already exists (Name)." for a name already present (letter case ignored).
  void AddEmbed(const std::string& Name, std::unique_ptr<TQVHotTextEmbed> Embed);
  bool FindEmbed(const std::string& Name, TQVHotTextEmbed*& Embed) const;
  void ClearEmbeds();
  /// Loads the rich-text file and replaces its placeholders; a file error or "Unknown embed
  /// (<%Name%>)." propagates.
  void LoadFromFile(const std::string& FileName);
  /// The same over rich text already in memory.
  void LoadFromRtf(const QByteArray& Rtf);
  void SetColor(const QColor& Color);
  /// The embed under a point of the view (viewport coordinates), or null.
  TQVHotTextEmbed* EmbedFromPos(int X, int Y) const;

  QTextBrowser* View() const { return fRichEdit; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ProcessPlaceholders();

  QTextBrowser* fRichEdit;
  std::vector<std::pair<std::string, std::unique_ptr<TQVHotTextEmbed>>> fEmbeds;
};
