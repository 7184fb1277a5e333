/*
 * Lays out the tempo readout, note line, tempo buttons and level meter, and refreshes them from
 * the engine's published state. showState redraws everything from the state it is given; the one
 * thing kept between calls is the notice text, which showNotice adds to and a running state
 * clears.
 */
#include "ui/readout_section.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ui/brand.h"
#include "ui/eyebrow.h"

namespace ostinel {

// The parts are made without a parent; the layouts hand them to this widget, which then owns them.
ReadoutSection::ReadoutSection(QWidget* parent)
    : QWidget(parent),
      readout_(new TabularText(Brand::display(96), -2.88)),
      note_(new WrappedText(Brand::body(13), Brand::ash(), 4.55)),
      meter_(new LevelMeter),
      half_(new QuietButton(QStringLiteral("Half"))),
      double_(new QuietButton(QStringLiteral("Double"))),
      tap_(new QuietButton(QStringLiteral("Tap"))) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto* readoutRow = new QHBoxLayout;
  readoutRow->setSpacing(12);
  readout_->setText(QStringLiteral("000.0"));
  auto* bpmLabel = new Eyebrow(QStringLiteral("BPM"), Brand::ash(), 12);
  const QFontMetricsF big(readout_->font()), small(bpmLabel->font());
  // Both texts are aligned by their bottoms, so the larger font's deeper descent would leave its
  // baseline higher than the label's. The difference becomes the label's bottom margin: descents
  // of 24 and 3 lift it by 21 px.
  const int lift = static_cast<int>(std::lround(std::max(0.0, big.descent() - small.descent())));
  bpmLabel->setContentsMargins(0, 0, 0, lift);
  bpmLabel->setFixedHeight(bpmLabel->sizeHint().height());
  readoutRow->addWidget(readout_, 0, Qt::AlignBottom);
  readoutRow->addWidget(bpmLabel, 0, Qt::AlignBottom);
  readoutRow->addStretch(1);
  stack->addLayout(readoutRow);

  stack->addSpacing(6);
  stack->addWidget(note_);

  // Under the readout: the tempo it shows is what these change.
  stack->addSpacing(16);
  auto* tempoRow = new QHBoxLayout;
  tempoRow->setSpacing(8);
  half_->setToolTip(QStringLiteral("Half time: the tempo and its range halve (/)"));
  double_->setToolTip(QStringLiteral("Double time: the tempo and its range double (*)"));
  tap_->setToolTip(QStringLiteral("Tap four or more beats, the first on the 1, to set the tempo by hand (T)"));
  for (QuietButton* button : {half_, double_, tap_}) {
    button->setEnabled(false);
    tempoRow->addWidget(button, 0, Qt::AlignVCenter);
  }
  tempoRow->addStretch(1);
  stack->addLayout(tempoRow);

  stack->addSpacing(24);
  stack->addWidget(meter_);
}

void ReadoutSection::showState(const PublishedState& s) {
  if (s.running) {
    readout_->setText(QString::asprintf("%.1f", s.bpm));
    readout_->setColor(Brand::bone());
  } else {
    readout_->setText(QStringLiteral("000.0"));
    readout_->setColor(withOpacity(Brand::bone(), 0.1));
  }
  // Cleared before the note is chosen, so a notice is gone from the first running state on and
  // doesn't come back when the run stops.
  if (s.running) notice_.clear();
  // An error comes before a notice, and a notice before the plain note; a notice hidden by an
  // error while idle is kept and shows again once the error is gone.
  if (s.error) {
    note_->setText(QString::fromStdString(*s.error));
    note_->setColor(Brand::signal());
  } else if (!notice_.isEmpty()) {
    note_->setText(notice_);
    note_->setColor(Brand::signal());
  } else {
    note_->setText(QString::fromStdString(s.note));
    note_->setColor(Brand::ash());
  }
  meter_->setLevel(s.level);
  for (QuietButton* button : {half_, double_, tap_}) button->setEnabled(s.running);
}

void ReadoutSection::showNotice(const QString& text) {
  // Notices are joined by line breaks, and the line is set here too, so the text shows without
  // waiting for the next showState.
  notice_ += (notice_.isEmpty() ? QString() : QStringLiteral("\n")) + text;
  note_->setText(notice_);
  note_->setColor(Brand::signal());
}

}  // namespace ostinel
