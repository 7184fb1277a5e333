#pragma once
// The top of the window: the program's name and the state badge.

#include <QWidget>

#include "engine/engine_control.h"
#include "ui/status_badge.h"

namespace ostinel {

/// "OSTINEL" on the left, the state badge on the right. Main thread only.
class HeaderSection : public QWidget {
 public:
  explicit HeaderSection(QWidget* parent = nullptr);
  /// The badge, for the tests.
  StatusBadge* badge() const { return badge_; }
  /// Shows the run's state in the badge, or Idle when nothing runs.
  void showState(const PublishedState& s);

 private:
  StatusBadge* badge_;
};

}  // namespace ostinel
