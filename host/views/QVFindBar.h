// A find bar for a text view: a field, "Next" and "Previous"; Enter finds the next match,
// Shift+Enter the previous one, Escape hides the bar. Searches wrap around the text.
#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

class TQVFindBar : public QWidget {
  Q_OBJECT
 public:
  /// Find answers whether the text was found from the current place on, in the given direction.
  using TFind = std::function<bool(const QString& Text, bool Backward)>;
  /// Wrap moves the current place to the start (or, backwards, the end) of the text.
  using TWrap = std::function<void(bool Backward)>;
  TQVFindBar(QWidget* Parent, TFind Find, TWrap Wrap);

  /// Shows the bar and puts the focus into its field with the text selected.
  void Activate();
  /// Finds Text (the field's text when empty); true when found, wrapping once if needed.
  bool FindText(bool Backward, const QString& Text = QString());
  QLineEdit* Field() const { return fField; }
  /// "Not found" after a failed search, else empty.
  QString Status() const;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TFind fFind;
  TWrap fWrap;
  QLineEdit* fField;
  QLabel* fStatus;
};
