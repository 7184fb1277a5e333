#pragma once
// A labelled row of settings. Sizes are device-independent pixels.

#include <QString>
#include <QWidget>

#include "ui/eyebrow.h"
#include "ui/text_item.h"

class QHBoxLayout;

namespace ostinel {

/// Labelled settings row: a 72 px label box, the control views, and an optional 74 px value box.
class Row : public QWidget {
 public:
  /// `hasValue` reserves the right-aligned value box.
  Row(const QString& label, bool hasValue, QWidget* parent = nullptr);
  /// Appends one control view; `stretch` > 0 lets it take the free width.
  void addControl(QWidget* control, int stretch = 1);
  /// Free space after the controls added so far, so that they keep their own width.
  void addStretch();
  /// Appends a view at the row's right end, after the value box, at its own width.
  void addTrailing(QWidget* view);
  /// Sets the value text (only for rows made with a value).
  void setValue(const QString& value);
  Eyebrow* label() const { return label_; }
  TextItem* value() const { return value_; }

 private:
  QHBoxLayout* layout_;
  Eyebrow* label_;
  TextItem* value_ = nullptr;
};

}  // namespace ostinel
