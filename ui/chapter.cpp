/*
 * Builds a section header as one left-aligned row of two Eyebrow texts, the number fainter than
 * the title; the layout makes both children of the widget.
 */
#include "ui/chapter.h"

#include <QHBoxLayout>

#include "ui/brand.h"
#include "ui/eyebrow.h"

namespace ostinel {

Chapter::Chapter(const QString& number, const QString& title, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(new Eyebrow(number + QStringLiteral(" /"), withOpacity(Brand::ash(), 0.6), 11), 0, Qt::AlignVCenter);
  row->addWidget(new Eyebrow(title, Brand::ash(), 11), 0, Qt::AlignVCenter);
  row->addStretch(1);
}

}  // namespace ostinel
