#include "remote/qr_code.h"

#include <qrencode.h>

#include <memory>

namespace ostinel {

namespace {

// The half blocks, by which of a line's two modules are light.
constexpr std::string_view bothLight = "\u2588";
constexpr std::string_view upperLight = "\u2580";
constexpr std::string_view lowerLight = "\u2584";
constexpr std::string_view bothDark = " ";

}  // namespace

std::optional<QrCode> encodeQr(std::string_view text) {
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> made(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!made) return std::nullopt;
  QrCode code;
  code.size = made->width;
  code.dark.resize(static_cast<std::size_t>(code.size) * code.size);
  // The low bit of each byte is the module's colour; the others say what the module is for.
  for (std::size_t i = 0; i < code.dark.size(); ++i) code.dark[i] = (made->data[i] & 1) != 0;
  return code;
}

std::string qrHalfBlocks(const QrCode& code) {
  std::string text;
  const int from = -qrTextMarginModules;
  const int to = code.size + qrTextMarginModules;
  // The code's last odd row shares its line with the margin's first.
  for (int y = from; y < to; y += 2) {
    for (int x = from; x < to; ++x) {
      const bool upper = !code.isDark(x, y);
      const bool lower = !code.isDark(x, y + 1);
      text += upper && lower ? bothLight : upper ? upperLight : lower ? lowerLight : bothDark;
    }
    text += '\n';
  }
  return text;
}

}  // namespace ostinel
