#pragma once
// The whole content of the window in two columns: header, readout, buttons and footer on the left;
// source and feel on the right.

#include <QAbstractButton>
#include <QKeySequence>
#include <QList>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "common/command_table.h"
#include "engine/engine_control.h"
#include "engine/input/input_device.h"
#include "settings/settings.h"
#include "ui/buttons_section.h"
#include "ui/feel_section.h"
#include "ui/footer_section.h"
#include "ui/header_section.h"
#include "ui/readout_section.h"
#include "ui/source_section.h"

namespace ostinel {

/// Lists the input devices (inputDevices() in the program, a fake in tests).
using DeviceLister = std::function<std::vector<InputDevice>()>;

/// The window's keys of `row` (none when it has none). Pure, main thread.
QList<QKeySequence> commandKeys(const CommandRow& row);

/// The main window's content. Observes `engine` and calls its start, stop, resync and command.
class ContentView : public QWidget {
 public:
  /// `lister` gives the device list (now and on REFRESH); `autostart` starts once when first shown.
  ContentView(EngineControl& engine, DeviceLister lister, bool autostart, QWidget* parent = nullptr);
  ~ContentView() override;

  /// The view's width with both columns and their margins, px.
  static constexpr int widthPx = 992;
  /// Width of each column, px.
  static constexpr int columnPx = 436;
  /// The most the view may be tall at its width (all on a 1280x720 screen), px.
  static constexpr int heightMaxPx = 720;

  /// Redraws everything from the engine's published values.
  void refresh();
  /// The Start/Stop action (also Return).
  void mainAction();
  /// The window's control of a command (see common/command_table.h); none for `WindowControl::none`.
  QAbstractButton* controlButton(WindowControl control) const;
  /// What a start asks for now: the window's settings and the input they choose. Main thread.
  StartRequest startRequestNow() const;
  /// Re-reads the device list on a worker thread and rebuilds the menu when it arrives.
  void refreshDevices();

  const std::vector<InputDevice>& devices() const { return devices_; }
  const StoredSettings& settings() const { return settings_; }
  /// What of the settings file is not used (Settings::problems), shown while nothing has run.
  const std::vector<std::string>& settingsProblems() const { return settingsProblems_; }

  // Parts, for the tests.
  StatusBadge* badge() const { return header_->badge(); }
  BeatMarks* beatMarks() const { return header_->beatMarks(); }
  TabularText* readout() const { return readout_->readout(); }
  WrappedText* noteLine() const { return readout_->noteLine(); }
  LevelMeter* meter() const { return readout_->meter(); }
  QComboBox* deviceMenu() const { return source_->deviceMenu(); }
  PlainButton* refreshButton() const { return source_->refreshButton(); }
  HostField* hostField() const { return source_->hostField(); }
  HostField* oscField() const { return source_->oscField(); }
  OffsetField* linkOffsetField() const { return source_->offsetField(option::linkOffset); }
  OffsetField* oscOffsetField() const { return source_->offsetField(option::oscOffset); }
  SourceSection* source() const { return source_; }
  DoubleSlider* glideSlider() const { return feel_->glideSlider(); }
  DoubleSlider* confirmSlider() const { return feel_->confirmSlider(); }
  Row* glideRow() const { return feel_->glideRow(); }
  Row* confirmRow() const { return feel_->confirmRow(); }
  DoubleSlider* rangeSlider() const { return feel_->rangeSlider(); }
  Row* rangeRow() const { return feel_->rangeRow(); }
  Row* linkRow() const { return source_->linkRow(); }
  PlainButton* linkToggle() const { return source_->linkToggle(); }
  PrimaryButton* mainButton() const { return buttons_->mainButton(); }
  QuietButton* resyncButton() const { return buttons_->resyncButton(); }
  QuietButton* halfButton() const { return readout_->halfButton(); }
  QuietButton* doubleButton() const { return readout_->doubleButton(); }
  QuietButton* tapButton() const { return readout_->tapButton(); }
  SourceSection* sourceSection() const { return source_; }
  ReadoutSection* readoutSection() const { return readout_; }
  FooterLink* webLink() const { return footer_->webLink(); }
  bool creditHover() const { return footer_->webLink()->hovered(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Each command's control and keys, as the table of commands gives them.
  void wireCommands();
  // A command given in the window.
  void take(CommandKind kind);

  EngineControl& engine_;
  DeviceLister lister_;
  std::vector<InputDevice> devices_;
  Settings store_;
  StoredSettings settings_;
  std::vector<std::string> settingsProblems_;
  bool autostart_;
  bool shownOnce_ = false;
  bool refreshing_ = false;

  HeaderSection* header_ = nullptr;
  ReadoutSection* readout_ = nullptr;
  SourceSection* source_ = nullptr;
  FeelSection* feel_ = nullptr;
  ButtonsSection* buttons_ = nullptr;
  FooterSection* footer_ = nullptr;
};

}  // namespace ostinel
