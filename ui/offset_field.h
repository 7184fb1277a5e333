#pragma once
// A compact field for an output's latency offset in milliseconds.

#include <functional>

#include "ui/host_field.h"

namespace ostinel {

/// Shows "N ms" in the host fields' look at a fixed width; takes a whole number of milliseconds,
/// held to [lo, hi], when editing ends. Main thread only.
class OffsetField : public HostField {
 public:
  /// Told each value taken, ms.
  using Changed = std::function<void(double offsetMs)>;

  /// Shows `valueMs`; values typed are held to `loMs`..`hiMs`.
  OffsetField(double valueMs, double loMs, double hiMs, Changed changed, QWidget* parent = nullptr);
  /// The value shown, ms.
  double value() const { return valueMs_; }
  /// Shows `valueMs` held to the range, without telling.
  void setValue(double valueMs);

  static constexpr int widthPx = 76;  ///< the field's fixed width, px

 private:
  void take();

  double valueMs_ = 0;
  double loMs_;
  double hiMs_;
  Changed changed_;
};

}  // namespace ostinel
