/*
 * Stacks a chapter header and the rows that subclasses add through addRow, top to bottom in call
 * order.
 */
#include "ui/chapter_section.h"

#include <QVBoxLayout>

#include "ui/chapter.h"

namespace ostinel {

namespace {

// From the chapter header to the first row, px.
constexpr int chapterGapPx = 16;

}  // namespace

ChapterSection::ChapterSection(const QString& number, const QString& title, int rowSpacingPx, QWidget* parent)
    : QWidget(parent), stack_(new QVBoxLayout(this)), rowSpacingPx_(rowSpacingPx) {
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(0);
  stack_->addWidget(new Chapter(number, title));
  stack_->addSpacing(chapterGapPx);
}

void ChapterSection::addRow(QWidget* row) {
  // The first row already has the header's gap above it, so spacing starts with the second.
  if (!empty_) stack_->addSpacing(rowSpacingPx_);
  empty_ = false;
  stack_->addWidget(row);
}

}  // namespace ostinel
