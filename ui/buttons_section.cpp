/*
 * Lays out the two action buttons above a wrapped explanation and sets them from the engine's
 * published state. The view reaches the buttons through the accessors; showState changes their
 * label and enabled state, nothing else.
 */
#include "ui/buttons_section.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/brand.h"
#include "ui/wrapped_text.h"

namespace ostinel {

ButtonsSection::ButtonsSection(QWidget* parent)
    : QWidget(parent),
      mainButton_(new PrimaryButton(QStringLiteral("Start"))),
      resyncButton_(new QuietButton(QStringLiteral("Resync on the 1"))) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  resyncButton_->setToolTip(QStringLiteral("Press exactly on a downbeat to line up Arena's bar with the music"));
  buttons->addWidget(mainButton_, 0, Qt::AlignVCenter);
  buttons->addWidget(resyncButton_, 0, Qt::AlignVCenter);
  buttons->addStretch(1);
  // The buttons were made without a parent; nesting their row in the installed layout makes them
  // children of this widget, which then deletes them.
  stack->addLayout(buttons);

  stack->addSpacing(20);
  auto* explanation = new WrappedText(Brand::body(12), Brand::ash(), 3);
  explanation->setText(QStringLiteral(
      "Holds the tempo through breakdowns. A new tempo has to stay steady for the confirm time, then Arena "
      "glides to it. Change the BPM in Arena any time and it carries on from yours."));
  stack->addWidget(explanation);
}

void ButtonsSection::showState(const PublishedState& s) {
  // The label names what a press will do, not the present state.
  mainButton_->setText(s.running ? QStringLiteral("Stop") : QStringLiteral("Start"));  // relayouts on a change only
  resyncButton_->setEnabled(s.running);
}

}  // namespace ostinel
