/*
 * Lays out the top row and turns the engine's published state into what the badge and the beat
 * marks show.
 */
#include "ui/header_section.h"

#include <QHBoxLayout>

#include "common/input_channel.h"
#include "tracking/tracker.h"
#include "ui/brand.h"
#include "ui/eyebrow.h"

namespace ostinel {

HeaderSection::HeaderSection(BeatMarks::Now now, QWidget* parent)
    : QWidget(parent), badge_(new StatusBadge), beatMarks_(new BeatMarks(std::move(now))) {
  // Adding the badge and the marks to this layout makes them children of the section, which then
  // deletes them.
  auto* header = new QHBoxLayout(this);
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(8);
  header->addWidget(new Eyebrow(QStringLiteral("Ostinel"), withOpacity(Brand::bone(), 0.85), 11), 0, Qt::AlignVCenter);
  header->addStretch(1);
  header->addWidget(beatMarks_, 0, Qt::AlignVCenter);
  header->addSpacing(6);
  header->addWidget(badge_, 0, Qt::AlignVCenter);
}

void HeaderSection::showState(const PublishedState& s) {
  // noSignal is tested first because s.state keeps its last value meanwhile and would otherwise be
  // shown.
  if (s.running && s.noSignal) {
    // Not the follower's state: it holds meanwhile, as through a quiet part.
    badge_->setStatus(QString::fromUtf8(noSignalStateText.data(), static_cast<qsizetype>(noSignalStateText.size())),
                      Brand::signal());
  } else if (s.running) {
    badge_->setStatus(QString::fromUtf8(rawValue(s.state).data(), static_cast<qsizetype>(rawValue(s.state).size())),
                      stateColor(s.state));
  } else {
    badge_->setIdle();
  }
  // The grid is passed on even when stopped; the flag tells the marks whether it may be used,
  // which takes both a running engine and a usable beat.
  beatMarks_->showGrid(s.beat, s.running && beatUsable(s.beat, s.state));
}

}  // namespace ostinel
