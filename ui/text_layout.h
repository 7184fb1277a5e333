#pragma once
// How the window's texts are measured and laid out, shared by every widget that draws text.
// Lengths are device-independent pixels.

#include <QFont>
#include <QSizeF>
#include <QString>

class QTextLayout;

namespace ostinel {

/// `font` with `trackingPx` of extra space after each letter.
QFont tracked(QFont font, double trackingPx);

/// `px` rounded up to whole pixels; less than a millionth of a pixel over a whole one (float noise) rounds down.
int ceilPx(double px);

/// Advance and line height of `text` on one line in `font`, px.
QSizeF lineSize(const QFont& font, const QString& text);

/// Lines and height of a wrapped text.
struct WrappedLines {
  int count = 0;        ///< lines, 0 for an empty text
  double heightPx = 0;  ///< from the first line's top to the last line's bottom; one line's height if empty
};

/// Breaks `layout`'s text at word boundaries (anywhere in a word longer than a line) into lines
/// `widthPx` wide (at least 1), stacked `gapPx` apart below each other's leading.
WrappedLines wrapLines(QTextLayout& layout, double widthPx, double gapPx);

}  // namespace ostinel
