/*
 * Keeps a whole number of milliseconds and its text in step. Typed text arrives through take()
 * when editing ends and is rounded and held to the range by setValue(); only take() tells the
 * listener.
 */
#include "ui/offset_field.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <cmath>

namespace ostinel {

OffsetField::OffsetField(double valueMs, double loMs, double hiMs, Changed changed, QWidget* parent)
    : HostField(parent), loMs_(loMs), hiMs_(hiMs), changed_(std::move(changed)) {
  setFixedWidth(widthPx);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // A sign, up to three digits and the unit, which may be typed or left off.
  setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+-]?\\d{0,3}\\s?(m|ms)?")), this));
  setToolTip(QStringLiteral("Beats this much earlier than heard, ms (%1 to %2)").arg(loMs).arg(hiMs));
  setValue(valueMs);
  connect(this, &QLineEdit::editingFinished, this, [this] { take(); });
}

void OffsetField::setValue(double valueMs) {
  // std::clamp needs loMs_ to be no greater than hiMs_.
  valueMs_ = std::isfinite(valueMs) ? std::clamp(std::round(valueMs), loMs_, hiMs_) : 0.0;
  setText(QStringLiteral("%1 ms").arg(static_cast<int>(valueMs_)));
}

void OffsetField::take() {
  QString digits = text();
  // "-20 ms" becomes "-20". An empty field or a lone sign does not parse and counts as 0.
  digits.remove(QRegularExpression(QStringLiteral("[^+\\-0-9]")));
  bool ok = false;
  const int typed = digits.toInt(&ok);
  const double before = valueMs_;
  setValue(ok ? typed : 0);
  // Compares the values after clamping: with a limit of 100 already shown, typing 250 tells
  // nobody.
  if (valueMs_ != before && changed_) changed_(valueMs_);
}

}  // namespace ostinel
