#pragma once
// The remote page's address as a QR code in the window, for a phone to scan off the screen.
// Sizes are device-independent pixels.
//
// Threads: main thread only.

#include <QString>
#include <QWidget>

#include <optional>

#include "remote/qr_code.h"

namespace ostinel {

/// Dark modules on a bone square with the standard's quiet zone, whole pixels per module; hidden
/// while it has no code.
class QrView : public QWidget {
 public:
  explicit QrView(QWidget* parent = nullptr);
  /// Shows `text` as a QR code; hides the view when it can't be encoded.
  void setText(const QString& text);
  /// The code shown; none while hidden.
  const std::optional<QrCode>& code() const { return code_; }

  static constexpr int modulePx = 3;      ///< side of one module, px
  static constexpr int quietModules = 4;  ///< light modules around the code on each side

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QrCode> code_;
};

}  // namespace ostinel
