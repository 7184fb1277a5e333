#pragma once
// The host fields (Arena's, the OSC targets'), which also show at a glance when something is wrong.

#include <QColor>
#include <QLineEdit>
#include <QString>

namespace ostinel {

/// A mono line edit for hosts and ports. While something is wrong (Arena does not answer, no
/// receiver listens, a target is not HOST:PORT) its border turns signal and a short mark ("no answer 12 s") sits at
/// its right end; its size never changes. Main thread only.
class HostField : public QLineEdit {
 public:
  explicit HostField(QWidget* parent = nullptr);
  /// Shows `mark` at the right end with the signal border; empty = all is well.
  void setMark(const QString& mark);
  /// The text at the right end ("no answer 12 s"), empty while all is well.
  const QString& mark() const { return mark_; }
  /// The border colour drawn now.
  QColor borderColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyStyle();
  QString mark_;
};

}  // namespace ostinel
