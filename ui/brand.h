#pragma once
// The window's look: six colours, three font families and the dark palette built from them.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace ostinel {

/// Time of the ease-out fades of buttons, badge and link, in ms.
inline constexpr int fadeMs = 150;

/// An sRGB colour from 0xRRGGBB; bits 31-24 are ignored; opacity 1.
QColor hex(std::uint32_t rgb);

/// Returns `color` with its opacity multiplied by `opacity` (0..1).
QColor withOpacity(const QColor& color, double opacity);
/// `color` as a style sheet's rgba(r, g, b, a).
QString cssColor(const QColor& color);

/// Colours and fonts of the window. Fonts are for this program only (never installed in the system).
class Brand {
 public:
  Brand() = delete;

  static QColor ink();     ///< window background
  static QColor bone();    ///< main text
  static QColor smoke();   ///< tracks and field backgrounds
  static QColor ash();     ///< secondary text
  static QColor signal();  ///< errors, primary button, overload
  static QColor music();   ///< locked state, level bar

  /// Reads Fraunces.ttf, Inter.ttf and JetBrainsMono.ttf from the program's font folders.
  static void loadFonts();
  /// Same, from the first folder of `dirs` that holds each file (for tests).
  static void loadFonts(const QStringList& dirs);
  /// Folders searched by loadFonts(): next to the executable, then the installed data folder.
  static QStringList fontDirs();
  /// True when `family` was loaded from its file.
  static bool hasFamily(const QString& family);

  /// `family` at `size` device-independent pixels and `weight` (100-900); system fallback if not loaded.
  static QFont font(const QString& family, double size, double weight = 400);
  /// Fraunces at `size` px, weight 500.
  static QFont display(double size);
  /// Inter at `size` px, weight 400.
  static QFont body(double size = 13);
  /// JetBrainsMono at `size` px and `weight`.
  static QFont mono(double size = 11, double weight = 400);
};

/// The window's dark palette (ink, bone, smoke, ash), whatever the desktop's theme.
QPalette darkPalette();
/// Fusion style with the dark palette for the whole application, tooltips included. Needs a QApplication.
void applyDarkLook();

}  // namespace ostinel
