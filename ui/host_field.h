#pragma once
// The Arena host field, which also shows at a glance when Arena stops answering.

#include <QColor>
#include <QLineEdit>
#include <QString>

#include <optional>

namespace ostinel {

/// A mono line edit for Arena's host and port. While Arena does not answer, its border turns
/// signal and "no answer 12 s" sits at its right end; its size never changes. Main thread only.
class HostField : public QLineEdit {
 public:
  explicit HostField(QWidget* parent = nullptr);
  /// Seconds since Arena last answered, or none while it answers (or nothing runs).
  void setSilence(std::optional<double> silentSec);
  /// The text at the right end ("no answer 12 s"), empty while Arena answers.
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
