/*
 * Stacks the rule above one line of credit and link, which a trailing stretch keeps to the left.
 */
#include "ui/footer_section.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/brand.h"
#include "ui/hairline.h"

namespace ostinel {

const char* const FooterSection::siteUrl = "https://ostinel.app";

FooterSection::FooterSection(QWidget* parent)
    : QWidget(parent), webLink_(new FooterLink(QStringLiteral("ostinel.app"), QUrl(QString::fromLatin1(siteUrl)))) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(new Hairline);
  stack->addSpacing(16);
  auto* footer = new QHBoxLayout;
  footer->setSpacing(0);
  footer->addWidget(new TextItem(QStringLiteral("Made for live sets \u00B7 "), Brand::mono(11, 400), Brand::ash(), 1.1),
                    0, Qt::AlignVCenter);
  footer->addWidget(webLink_, 0, Qt::AlignVCenter);
  footer->addStretch(1);
  // The row has no parent until this call; only now do its two texts become children of this
  // widget, which then deletes them.
  stack->addLayout(footer);
}

}  // namespace ostinel
