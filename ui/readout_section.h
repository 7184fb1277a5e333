#pragma once
// The tempo readout with its note line and the input level.

#include <QWidget>

#include <string>

#include "engine/engine_control.h"
#include "ui/level_meter.h"
#include "ui/quiet_button.h"
#include "ui/tabular_text.h"
#include "ui/wrapped_text.h"

namespace ostinel {

/// The readout and its unit on one baseline with the half, double and tap buttons, the note line
/// (or the error) and the level meter. Main thread only.
class ReadoutSection : public QWidget {
 public:
  explicit ReadoutSection(QWidget* parent = nullptr);
  // Parts, for the tests.
  TabularText* readout() const { return readout_; }
  WrappedText* noteLine() const { return note_; }
  LevelMeter* meter() const { return meter_; }
  QuietButton* halfButton() const { return half_; }
  QuietButton* doubleButton() const { return double_; }
  QuietButton* tapButton() const { return tap_; }
  /// Shows the run's tempo, note or error, and level; a dim 000.0 when nothing runs. The tempo
  /// buttons work only while listening.
  void showState(const PublishedState& s);
  /// Shows `text` in the note line in place of the idle note, below any shown before, until a run
  /// starts (a problem found at start-up, already told on stderr). Main thread.
  void showNotice(const QString& text);

 private:
  QString notice_;
  TabularText* readout_;
  WrappedText* note_;
  LevelMeter* meter_;
  QuietButton* half_;
  QuietButton* double_;
  QuietButton* tap_;
};

}  // namespace ostinel
