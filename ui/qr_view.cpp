/*
 * Encodes a text as a QR code and paints it module by module. setText fixes the view's size to the
 * code, so paintEvent can fill the whole rectangle; a text that can't be encoded leaves no code
 * and hides the view.
 */
#include "ui/qr_view.h"

#include <QPainter>

#include "ui/brand.h"

namespace ostinel {

QrView::QrView(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setToolTip(QStringLiteral("Scan with a phone to open the remote page"));
  hide();
}

void QrView::setText(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  code_ = encodeQr(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (!code_) {
    hide();
    return;
  }
  // The quiet zone counts on both sides: a 25-module code takes (25 + 2 * 4) * 3 = 99 px.
  const int side = (code_->size + 2 * quietModules) * modulePx;
  setFixedSize(side, side);
  show();
  update();
}

void QrView::paintEvent(QPaintEvent*) {
  if (!code_) return;
  QPainter p(this);
  // Light around dark, as a phone's reader expects, whatever the window's own colours.
  p.fillRect(rect(), Brand::bone());
  const QColor dark = Brand::ink();
  for (int y = 0; y < code_->size; ++y)
    for (int x = 0; x < code_->size; ++x)
      if (code_->isDark(x, y))
        p.fillRect((x + quietModules) * modulePx, (y + quietModules) * modulePx, modulePx, modulePx, dark);
}

}  // namespace ostinel
