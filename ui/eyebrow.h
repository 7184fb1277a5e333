#pragma once
// The window's small upper-case labels.

#include <QColor>
#include <QString>

#include "ui/text_item.h"

namespace ostinel {

/// Small upper-case label in JetBrainsMono, tracking 0.15 x size.
class Eyebrow : public TextItem {
 public:
  explicit Eyebrow(const QString& text, const QColor& color = QColor(), double size = 11, QWidget* parent = nullptr);
  /// Replaces the text (shown in upper case).
  void setEyebrowText(const QString& text);
  /// Tracking of an upper-case mono label of `size` px.
  static double tracking(double size) { return size * 0.15; }
};

}  // namespace ostinel
