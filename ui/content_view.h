#pragma once
// The whole content of the window: state, tempo, note, meter, source, feel, buttons, explanation, footer.

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_control.h"
#include "engine/input/input_device.h"
#include "ui/double_slider.h"
#include "ui/eyebrow.h"
#include "ui/footer_link.h"
#include "ui/host_field.h"
#include "ui/level_meter.h"
#include "ui/plain_button.h"
#include "ui/primary_button.h"
#include "ui/quiet_button.h"
#include "ui/row.h"
#include "settings/settings.h"
#include "ui/status_badge.h"
#include "ui/tabular_text.h"
#include "ui/wrapped_text.h"

class QBoxLayout;
class QComboBox;
class QLineEdit;

namespace ostinel {

/// Lists the input devices (inputDevices() in the program, a fake in tests).
using DeviceLister = std::function<std::vector<InputDevice>()>;

/// Glide stored for a slider position `v`: nearest 0.1 BPM/s, halves away from zero.
double glideFromSlider(double v);
/// Confirm stored for a slider position `v`: nearest whole second, halves away from zero.
double confirmFromSlider(double v);

/// The main window's content. Observes `engine` and calls only its start, stop and resync.
class ContentView : public QWidget {
 public:
  /// `lister` gives the device list (now and on REFRESH); `autostart` starts once when first shown.
  ContentView(EngineControl& engine, DeviceLister lister, bool autostart, QWidget* parent = nullptr);
  ~ContentView() override;

  /// Column width, px.
  static constexpr int kWidth = 500;
  /// The page the footer link opens.
  static const char* const kLinkUrl;

  /// Redraws everything from the engine's published values.
  void refresh();
  /// The Start/Stop action (also Return).
  void mainAction();
  /// Re-reads the device list on a worker thread and rebuilds the menu when it arrives.
  void refreshDevices();

  const std::vector<InputDevice>& devices() const { return devices_; }
  const StoredSettings& settings() const { return settings_; }

  // Parts, for the tests.
  StatusBadge* badge() const { return badge_; }
  TabularText* readout() const { return readout_; }
  WrappedText* noteLine() const { return note_; }
  LevelMeter* meter() const { return meter_; }
  QComboBox* deviceMenu() const { return deviceMenu_; }
  PlainButton* refreshButton() const { return refreshButton_; }
  HostField* hostField() const { return hostField_; }
  HostField* oscField() const { return oscField_; }
  DoubleSlider* glideSlider() const { return glideSlider_; }
  DoubleSlider* confirmSlider() const { return confirmSlider_; }
  Row* glideRow() const { return glideRow_; }
  Row* confirmRow() const { return confirmRow_; }
  Row* linkRow() const { return linkRow_; }
  PlainButton* linkToggle() const { return linkToggle_; }
  PrimaryButton* mainButton() const { return mainButton_; }
  QuietButton* resyncButton() const { return resyncButton_; }
  QWidget* sourceSection() const { return source_; }
  FooterLink* link() const { return link_; }
  bool creditHover() const { return link_->hovered(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // One block of the column each, top to bottom.
  void addHeader(QBoxLayout* column);
  void addReadout(QBoxLayout* column);
  void addSource(QBoxLayout* column);
  void addFeel(QBoxLayout* column);
  void addButtons(QBoxLayout* column);
  void addFooter(QBoxLayout* column);

  void buildDeviceMenu();
  void markSkippedOscTargets();
  void setGlide(double value);
  void setConfirm(double value);

  EngineControl& engine_;
  DeviceLister lister_;
  std::vector<InputDevice> devices_;
  Settings store_;
  StoredSettings settings_;
  bool autostart_;
  bool shownOnce_ = false;
  bool refreshing_ = false;

  StatusBadge* badge_ = nullptr;
  TabularText* readout_ = nullptr;
  WrappedText* note_ = nullptr;
  LevelMeter* meter_ = nullptr;
  QWidget* source_ = nullptr;
  QComboBox* deviceMenu_ = nullptr;
  PlainButton* refreshButton_ = nullptr;
  HostField* hostField_ = nullptr;
  Row* linkRow_ = nullptr;
  PlainButton* linkToggle_ = nullptr;
  HostField* oscField_ = nullptr;
  QWidget* feel_ = nullptr;
  Row* glideRow_ = nullptr;
  Row* confirmRow_ = nullptr;
  DoubleSlider* glideSlider_ = nullptr;
  DoubleSlider* confirmSlider_ = nullptr;
  PrimaryButton* mainButton_ = nullptr;
  QuietButton* resyncButton_ = nullptr;
  FooterLink* link_ = nullptr;
};

}  // namespace ostinel
