/*
 * Upper-cases the text both at construction and on replacement; an invalid colour falls back to
 * ash.
 */
#include "ui/eyebrow.h"

#include "ui/brand.h"

namespace ostinel {

Eyebrow::Eyebrow(const QString& text, const QColor& color, double size, QWidget* parent)
    : TextItem(text.toUpper(), Brand::mono(size, 400), color.isValid() ? color : Brand::ash(), tracking(size), parent) {
}

void Eyebrow::setEyebrowText(const QString& text) { setText(text.toUpper()); }

}  // namespace ostinel
