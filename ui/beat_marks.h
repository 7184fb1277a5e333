#pragma once
// Four marks beside the state badge that light in turn on the music's beats, the 1 accented.

#include <QWidget>

#include <functional>

#include "tracking/beat_tracker.h"

class QTimer;

namespace ostinel {

/// The beat as heard: mark k lights through beat k of the bar; all dark while the grid is not
/// usable. Its size never changes. Main thread only.
class BeatMarks : public QWidget {
 public:
  /// Seconds on the engine's clock (the grid's time base).
  using Now = std::function<double()>;

  /// `now` reads the engine's clock; none = the steady clock.
  explicit BeatMarks(Now now = {}, QWidget* parent = nullptr);
  /// Follows `grid` while `usable`, else goes dark.
  void showGrid(const HeardGrid& grid, bool usable);
  /// The lit mark now: 1-4, or 0 while dark.
  int lit() const { return lit_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr int markPx = 6;        ///< a mark's side, px
  static constexpr int accentMarkPx = 8;  ///< the 1's side, px
  static constexpr int gapPx = 5;         ///< between marks, px
  static constexpr int refreshMs = 15;    ///< how often the lit mark is worked out while the beat runs, ms

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  Now now_;
  QTimer* timer_;
  HeardGrid grid_;
  bool usable_ = false;
  int lit_ = 0;
};

/// The place in the bar of the beat running at `nowSec` on `grid` (1-4; the latest beat's before
/// it); 0 without a grid.
int placeAt(const HeardGrid& grid, double nowSec);

}  // namespace ostinel
