#pragma once
// The whole content of the window: state, tempo, note, meter, source, feel, buttons, explanation, footer.

#include <QPalette>
#include <QSlider>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_control.h"
#include "engine/input_device.h"
#include "ui/components.h"

class QComboBox;
class QLineEdit;
class QSettings;
class QVariantAnimation;

namespace ostinel {


/// Lists the input devices (inputDevices() in the program, a fake in tests).
using DeviceLister = std::function<std::vector<InputDevice>()>;

/// Glide stored for a slider position `v`: nearest 0.1 BPM/s, halves away from zero.
double glideFromSlider(double v);
/// Confirm stored for a slider position `v`: nearest whole second, halves away from zero.
double confirmFromSlider(double v);
/// The first device named exactly `name`; none for "" or when no device has that name.
std::optional<InputDevice> chooseDevice(const std::vector<InputDevice>& devices, const std::string& name);
/// The badge colour of a running engine in `state`.
QColor stateColor(FollowState state);

/// The four persisted settings with their defaults; read on demand, written at every change.
struct StoredSettings {
  std::string deviceName;            ///< "" = system default input
  std::string host = "127.0.0.1:8080";
  double glide = 0.5;                ///< BPM/s
  double confirm = 8.0;              ///< s
};

/// The settings store of the program (QSettings, organisation and application "ostinel").
StoredSettings readSettings();

/// The window's dark palette (ink, bone, smoke, ash), whatever the desktop's theme.
QPalette darkPalette();
/// Fusion style with the dark palette for the whole application, tooltips included.
void applyDarkLook();

/// A horizontal slider over [min, max] on a fine integer grid; reports user moves as doubles.
class DoubleSlider : public QSlider {
 public:
  DoubleSlider(double min, double max, double keyStep, QWidget* parent = nullptr);
  /// Shows `v` without reporting it.
  void setDouble(double v);
  /// The position shown, in the slider's units.
  double doubleValue() const;
  /// Moves the slider to `v` as the user would (reports it).
  void moveTo(double v);
  /// Called with the new position whenever the user moves the slider.
  std::function<void(double)> onMoved;

 private:
  double min_, max_;
  static constexpr double kGrid = 1000;  // positions per unit
};

/// The status badge: an eyebrow in a bordered box; colour changes fade (ease-out, 0.15 s).
class StatusBadge : public QWidget {
 public:
  explicit StatusBadge(QWidget* parent = nullptr);
  /// Sets the text (shown upper case) and the colour it fades to.
  void setStatus(const QString& text, const QColor& color);
  QString text() const;
  /// The colour the badge shows or is fading to.
  QColor targetColor() const { return target_; }
  /// The colour drawn now.
  QColor currentColor() const { return current_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Eyebrow* label_;
  QVariantAnimation* anim_;
  QColor current_, target_;
};

/// The 2 px level meter: a smoke track and a bar of min(level, 1) of the width.
class LevelMeter : public QWidget {
 public:
  explicit LevelMeter(QWidget* parent = nullptr);
  void setLevel(double level);
  double level() const { return level_; }
  /// Bar width at the current width, px.
  double barWidth() const;
  /// Bar colour: signal above 0.95, music at 80 % otherwise.
  QColor barColor() const;
  QSize sizeHint() const override { return {0, 2}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double level_ = 0;
};

/// The footer link: bone at 80 %, full bone under the pointer (ease-out, 0.15 s); a click opens a page.
class FooterLink : public TextItem {
 public:
  FooterLink(const QString& text, const QUrl& url, QWidget* parent = nullptr);
  bool hovered() const { return hovered_; }
  /// Opens the page (what a click does); replaceable for tests.
  std::function<void(const QUrl&)> open;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void fadeTo(double opacity);
  QUrl url_;
  QVariantAnimation* anim_;
  double opacity_ = 0.8;
  bool hovered_ = false;
};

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

  // Parts, for the window snapshot's checks and the tests.
  StatusBadge* badge() const { return badge_; }
  TabularText* readout() const { return readout_; }
  WrappedText* noteLine() const { return note_; }
  LevelMeter* meter() const { return meter_; }
  QComboBox* deviceMenu() const { return deviceMenu_; }
  PlainButton* refreshButton() const { return refreshButton_; }
  QLineEdit* hostField() const { return hostField_; }
  DoubleSlider* glideSlider() const { return glideSlider_; }
  DoubleSlider* confirmSlider() const { return confirmSlider_; }
  Row* glideRow() const { return glideRow_; }
  Row* confirmRow() const { return confirmRow_; }
  PrimaryButton* mainButton() const { return mainButton_; }
  QuietButton* resyncButton() const { return resyncButton_; }
  QWidget* sourceSection() const { return source_; }
  QWidget* feelSection() const { return feel_; }
  FooterLink* link() const { return link_; }
  bool creditHover() const { return link_->hovered(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildDeviceMenu();
  void setGlide(double value);
  void setConfirm(double value);

  EngineControl& engine_;
  DeviceLister lister_;
  std::vector<InputDevice> devices_;
  StoredSettings settings_;
  bool autostart_;
  bool shownOnce_ = false;
  bool refreshing_ = false;

  Eyebrow* title_ = nullptr;
  StatusBadge* badge_ = nullptr;
  TabularText* readout_ = nullptr;
  Eyebrow* bpmLabel_ = nullptr;
  WrappedText* note_ = nullptr;
  LevelMeter* meter_ = nullptr;
  QWidget* source_ = nullptr;
  QComboBox* deviceMenu_ = nullptr;
  PlainButton* refreshButton_ = nullptr;
  QLineEdit* hostField_ = nullptr;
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
