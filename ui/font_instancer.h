#pragma once
// Static instances of variable fonts, made with HarfBuzz and registered with Qt.
//
// Qt 6.4 has no API for variable-font axes (setVariableAxis came in 6.7), and adding a variable
// font registers only its default instance: Fraunces would draw Black at every weight. So each
// weight and optical size the window asks for is cut from the file as a static font of its own,
// renamed to a family of its own so that Qt never mixes two instances up.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace ostinel {

/// An OpenType tag from its four characters ("wght").
constexpr std::uint32_t fontTag(const char (&s)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

/// One variation axis of a font file, in the axis's own units.
struct FontAxis {
  std::uint32_t tag = 0;
  float min = 0, def = 0, max = 0;
};

/// A font file read into memory, with its variation axes (none for a static font).
struct FontFile {
  QByteArray data;
  std::vector<FontAxis> axes;
  /// `value` clamped to the axis `tag`; unchanged when the file has no such axis.
  float clampToAxis(std::uint32_t tag, float value) const;
};

/// Reads the font at `path`; none when it cannot be read or holds no glyphs.
std::optional<FontFile> readFontFile(const QString& path);

/// Registers with Qt the static instance of `file` at weight `wght` (and optical size `opsz` when
/// given; every other axis at its default) under a family name made from `family` and the axis
/// values. Returns that family name, or "" when any step fails. Needs a QGuiApplication; main thread.
QString registerFontInstance(const QString& family, const FontFile& file, float wght, std::optional<float> opsz);

}  // namespace ostinel
