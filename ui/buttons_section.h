#pragma once
// The window's two actions and what they do.

#include <QWidget>

#include "engine/engine_control.h"
#include "ui/primary_button.h"
#include "ui/quiet_button.h"

namespace ostinel {

/// Start/Stop and "Resync on the 1", then the explanation below them. Main thread only.
class ButtonsSection : public QWidget {
 public:
  explicit ButtonsSection(QWidget* parent = nullptr);
  // Parts, for the view and the tests.
  PrimaryButton* mainButton() const { return mainButton_; }
  QuietButton* resyncButton() const { return resyncButton_; }
  /// Stop while a run goes, Start otherwise; resync only while a run goes.
  void showState(const PublishedState& s);

 private:
  PrimaryButton* mainButton_;
  QuietButton* resyncButton_;
};

}  // namespace ostinel
