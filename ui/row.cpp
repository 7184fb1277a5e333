/*
 * Builds a settings row from left to right: label, controls, then the optional value box and
 * whatever trails it. The constructor adds the value box, so later controls are slotted in before
 * it.
 */
#include "ui/row.h"

#include <QHBoxLayout>

#include "ui/brand.h"

namespace ostinel {

Row::Row(const QString& label, bool hasValue, QWidget* parent) : QWidget(parent) {
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(14);
  label_ = new Eyebrow(label);
  label_->setFixedWidth(72);  // keeps the controls aligned whatever the label's length
  layout_->addWidget(label_, 0, Qt::AlignVCenter);
  if (hasValue) {
    value_ = new TextItem(QString(), Brand::mono(12, 400), Brand::bone(), 0);
    value_->setFixedWidth(74);
    value_->setAlignment(Qt::AlignRight);
    layout_->addWidget(value_, 0, Qt::AlignVCenter);
  }
}

void Row::addControl(QWidget* control, int stretch) {
  // Takes the value box to be the last item, so controls and stretches must go in before
  // addTrailing. With only label and value the count is 2, and the control lands at 1.
  const int at = value_ ? layout_->count() - 1 : layout_->count();
  layout_->insertWidget(at, control, stretch, Qt::AlignVCenter);
}

void Row::addStretch() {
  const int at = value_ ? layout_->count() - 1 : layout_->count();
  layout_->insertStretch(at, 1);
}

void Row::addTrailing(QWidget* view) { layout_->addWidget(view, 0, Qt::AlignVCenter); }

void Row::setValue(const QString& value) {
  if (value_) value_->setText(value);
}

}  // namespace ostinel
