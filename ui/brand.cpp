/*
 * Supplies the colours, fonts and palette that the window's widgets draw with. loadFonts reads the
 * font files into a table keyed by family; font then turns an entry into a registered instance for
 * one weight and optical size and caches its name. A family without a loaded file, or whose
 * instance fails, gets a system font instead, so callers always receive a QFont. Load the fonts
 * before building widgets, since a QFont handed out earlier stays the fallback. Both tables are
 * unguarded statics for the main thread.
 */
#include "ui/brand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

#include <QApplication>
#include <QStyleFactory>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "ui/font_instancer.h"

#ifndef OSTINEL_DATA_DIR
#define OSTINEL_DATA_DIR ""
#endif

namespace ostinel {

// Shifts out one byte per channel: 0xE6463C gives red 230, green 70, blue 60.
QColor hex(std::uint32_t rgb) {
  return QColor(static_cast<int>((rgb >> 16) & 0xFFu), static_cast<int>((rgb >> 8) & 0xFFu),
                static_cast<int>(rgb & 0xFFu));
}

QColor withOpacity(const QColor& color, double opacity) {
  QColor c = color;
  // Multiplies instead of replacing, so calls stack: 0.6 and then 0.5 leaves 0.3. Factors outside
  // 0..1 are clamped first.
  c.setAlphaF(static_cast<float>(color.alphaF() * std::clamp(opacity, 0.0, 1.0)));
  return c;
}

QString cssColor(const QColor& c) {
  // The alpha is written as 0-255 like the other channels, so an opaque colour ends in 255, not 1.
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor Brand::ink() { return hex(0x10141A); }
QColor Brand::bone() { return hex(0xF7F2EA); }
QColor Brand::smoke() { return hex(0x1C1F26); }
QColor Brand::ash() { return hex(0x6B6E76); }
QColor Brand::signal() { return hex(0xE6463C); }
QColor Brand::music() { return hex(0xE6B53C); }

namespace {

const char* const fontFamilies[] = {"Fraunces", "Inter", "JetBrainsMono"};

// Family name -> the file it was loaded from. Main thread only.
std::map<QString, FontFile>& descriptors() {
  static std::map<QString, FontFile> table;
  return table;
}

// (family, wght x100, opsz x100 or -1) -> registered family name of that instance ("" = failed).
using InstanceKey = std::tuple<QString, long, long>;
std::map<InstanceKey, QString>& instances() {
  static std::map<InstanceKey, QString> cache;
  return cache;
}

// Rounds to whole hundredths so that the cache key compares integers, not floats: 412.5 becomes
// 41250.
long key100(float v) { return std::lround(static_cast<double>(v) * 100.0); }

// At least 1, because QFont rejects a pixel size of 0 or less: 0.3 would round to 0.
int pixels(double size) { return std::max(1, static_cast<int>(std::lround(size))); }

QFont systemFallback(const QString& family, double size, double weight) {
  const bool mono = family == QLatin1String("JetBrainsMono");
  QFont f = QFontDatabase::systemFont(mono ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
  if (mono) {
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
  }
  f.setPixelSize(pixels(size));
  // Three steps only: 500-599 is Medium, 600 and up DemiBold, so 700 also comes out as DemiBold.
  f.setWeight(weight >= 600 ? QFont::DemiBold : weight >= 500 ? QFont::Medium : QFont::Normal);
  return f;
}

}  // namespace

QStringList Brand::fontDirs() {
  QStringList dirs;
  const QString exeDir = QCoreApplication::applicationDirPath();
  // Empty base paths are skipped here and below; otherwise the search would look in /fonts at the
  // file system's root.
  if (!exeDir.isEmpty()) {
    dirs << exeDir + QStringLiteral("/fonts");
    // For a program in /opt/app/bin this gives /opt/app/share/ostinel/fonts.
    dirs << QDir::cleanPath(exeDir + QStringLiteral("/../share/ostinel/fonts"));
  }
  const QString installed = QStringLiteral(OSTINEL_DATA_DIR);
  if (!installed.isEmpty()) dirs << installed + QStringLiteral("/fonts");
  dirs.removeDuplicates();
  return dirs;
}

void Brand::loadFonts() { loadFonts(fontDirs()); }

void Brand::loadFonts(const QStringList& dirs) {
  for (const char* family : fontFamilies) {
    const QString name = QString::fromLatin1(family);
    for (const QString& dir : dirs) {
      const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".ttf");
      if (!QFile::exists(path)) continue;
      if (auto file = readFontFile(path)) descriptors()[name] = std::move(*file);
      // The first folder that has the file ends the search, even when readFontFile returns
      // nothing; the table then keeps whatever it held for this family.
      break;
    }
  }
}

// Tells that the file was read, not that an instance could be registered: font may still fall
// back.
bool Brand::hasFamily(const QString& family) { return descriptors().count(family) != 0; }

QFont Brand::font(const QString& family, double size, double weight) {
  auto entry = descriptors().find(family);
  // This fallback is not cached, so a family loaded later is used from the next call on.
  if (entry == descriptors().end() || QGuiApplication::instance() == nullptr)
    return systemFallback(family, size, weight);
  const FontFile& file = entry->second;
  const float wght = file.clampToAxis(fontTag("wght"), static_cast<float>(weight));
  std::optional<float> opsz;
  if (family != QLatin1String("JetBrainsMono")) opsz = file.clampToAxis(fontTag("opsz"), static_cast<float>(size));
  // Built from the clamped values, so requests that clamp to the same weight and optical size
  // share one instance. JetBrainsMono has no optical size here and needs one instance per weight;
  // the other families also vary with the pixel size.
  const InstanceKey key{family, key100(wght), opsz ? key100(*opsz) : -1};
  auto cached = instances().find(key);
  // A failed registration is stored too, as an empty name, so it is tried once per key and later
  // calls go straight to the fallback.
  if (cached == instances().end())
    cached = instances().emplace(key, registerFontInstance(family, file, wght, opsz)).first;
  if (cached->second.isEmpty()) return systemFallback(family, size, weight);
  QFont f(cached->second);
  // Weight and optical size were passed on when the instance was registered, so only the pixel
  // size is left to set.
  f.setPixelSize(pixels(size));
  return f;
}

QFont Brand::display(double size) { return font(QStringLiteral("Fraunces"), size, 500); }
QFont Brand::body(double size) { return font(QStringLiteral("Inter"), size, 400); }
QFont Brand::mono(double size, double weight) { return font(QStringLiteral("JetBrainsMono"), size, weight); }

QPalette darkPalette() {
  QPalette p;
  const QColor ink = Brand::ink(), bone = Brand::bone(), smoke = Brand::smoke(), ash = Brand::ash();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    // Disabled differs in three things: text at 30 % opacity, an ash highlight and a fainter
    // placeholder. The other roles match the active group.
    const bool off = g == QPalette::Disabled;
    const QColor text = off ? withOpacity(bone, 0.3) : bone;
    p.setColor(g, QPalette::Window, ink);
    p.setColor(g, QPalette::WindowText, text);
    p.setColor(g, QPalette::Base, smoke);
    p.setColor(g, QPalette::AlternateBase, smoke);
    p.setColor(g, QPalette::Text, text);
    p.setColor(g, QPalette::Button, smoke);
    p.setColor(g, QPalette::ButtonText, text);
    p.setColor(g, QPalette::BrightText, bone);
    p.setColor(g, QPalette::Highlight, off ? ash : bone);
    p.setColor(g, QPalette::HighlightedText, ink);
    p.setColor(g, QPalette::ToolTipBase, smoke);
    p.setColor(g, QPalette::ToolTipText, bone);
    p.setColor(g, QPalette::PlaceholderText, withOpacity(ash, off ? 0.5 : 1.0));
    p.setColor(g, QPalette::Link, bone);
    p.setColor(g, QPalette::Light, withOpacity(bone, 0.22));
    p.setColor(g, QPalette::Midlight, withOpacity(bone, 0.15));
    p.setColor(g, QPalette::Mid, smoke);
    p.setColor(g, QPalette::Dark, ink);
    p.setColor(g, QPalette::Shadow, ink);
  }
  return p;
}

void applyDarkLook() {
  // The style comes before the palette because changing the style can reset the palette. Without
  // Fusion the current style stays and the palette is still applied.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  QApplication::setPalette(darkPalette());
  // Tooltips have a palette and font of their own, which the application's do not replace.
  QToolTip::setPalette(darkPalette());
  QToolTip::setFont(Brand::body(12));
}

}  // namespace ostinel
