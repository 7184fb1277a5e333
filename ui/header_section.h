#pragma once
// The top of the window: the program's name and the state badge.

#include <QWidget>

#include "engine/engine_control.h"
#include "ui/beat_marks.h"
#include "ui/status_badge.h"

namespace ostinel {

/// "OSTINEL" on the left, the beat marks and the state badge on the right. Main thread only.
class HeaderSection : public QWidget {
 public:
  /// `now` reads the engine's clock for the beat marks (none = the steady clock).
  explicit HeaderSection(BeatMarks::Now now = {}, QWidget* parent = nullptr);
  /// The badge, for the tests.
  StatusBadge* badge() const { return badge_; }
  /// The beat marks, for the tests.
  BeatMarks* beatMarks() const { return beatMarks_; }
  /// Shows the run's state in the badge, or Idle when nothing runs.
  void showState(const PublishedState& s);

 private:
  StatusBadge* badge_;
  BeatMarks* beatMarks_;
};

}  // namespace ostinel
