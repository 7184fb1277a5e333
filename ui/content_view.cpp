#include "ui/content_view.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "common/osc_targets.h"
#include "settings/start_request.h"
#include "ui/brand.h"
#include "ui/chapter.h"
#include "ui/hairline.h"
#include "ui/qt_main_thread.h"

namespace ostinel {

const char* const ContentView::kLinkUrl = "https://ostinel.app";

namespace {

// Seconds without an answer from Arena, as the run publishes it; none while it answers.
std::optional<double> arenaSilence(const PublishedState& s) {
  for (const OutputStatus& o : s.outputs)
    if (o.kind == OutputKind::arena && !o.health.answering) return o.health.silentSec;
  return std::nullopt;
}

// The Link session's peers while a run is in it; "" otherwise.
QString linkPeers(const PublishedState& s) {
  if (!s.running) return {};
  for (const OutputStatus& o : s.outputs)
    if (o.kind == OutputKind::link && o.peers) return QString::fromStdString(peersText(*o.peers));
  return {};
}

QString onOffText(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }

QString glideText(double glide) { return QString::asprintf("%.1f BPM/s", glide); }
QString confirmText(double confirm) { return QString::asprintf("%.0f s", confirm); }

// The first device named exactly `name`; none for "" or when no device has that name.
std::optional<InputDevice> chooseDevice(const std::vector<InputDevice>& devices, const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (const InputDevice& d : devices)
    if (d.name == name) return d;
  return std::nullopt;
}

// A numbered section `gap` below the block above: its chapter header, then `section` (added to
// `column`) whose rows the returned layout stacks `spacing` apart.
QVBoxLayout* addSection(QBoxLayout* column, int gap, const QString& number, const QString& title, QWidget* section,
                        int spacing) {
  column->addSpacing(gap);
  column->addWidget(new Chapter(number, title));
  column->addSpacing(16);
  column->addWidget(section);
  auto* stack = new QVBoxLayout(section);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

}  // namespace

double glideFromSlider(double v) { return std::round(v * 10) / 10; }
double confirmFromSlider(double v) { return std::round(v); }

ContentView::ContentView(EngineControl& engine, DeviceLister lister, bool autostart, QWidget* parent)
    : QWidget(parent), engine_(engine), lister_(std::move(lister)), settings_(store_.readAll()),
      autostart_(autostart) {
  if (lister_) devices_ = lister_();
  setAutoFillBackground(true);
  setPalette(darkPalette());
  setAttribute(Qt::WA_StyledBackground, false);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 36, 32, 24);
  column->setSpacing(0);
  addHeader(column);
  addReadout(column);
  addSource(column);
  addFeel(column);
  addButtons(column);
  addFooter(column);

  // Return acts as the main button wherever the focus is in the window.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, mainButton_, [this] { mainButton_->click(); });
  }

  buildDeviceMenu();
  glideSlider_->setDouble(settings_.glide);
  glideRow_->setValue(glideText(settings_.glide));
  confirmSlider_->setDouble(settings_.confirm);
  confirmRow_->setValue(confirmText(settings_.confirm));

  engine_.setObserver([this] { refresh(); });
  refresh();
}

ContentView::~ContentView() { engine_.setObserver({}); }

void ContentView::addHeader(QBoxLayout* column) {
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  badge_ = new StatusBadge;
  header->addWidget(new Eyebrow(QStringLiteral("Ostinel"), withOpacity(Brand::bone(), 0.85), 11), 0,
                    Qt::AlignVCenter);
  header->addStretch(1);
  header->addWidget(badge_, 0, Qt::AlignVCenter);
  column->addLayout(header);
}

// The readout with its unit on one baseline, the note line and the level meter.
void ContentView::addReadout(QBoxLayout* column) {
  column->addSpacing(28);
  auto* readoutRow = new QHBoxLayout;
  readoutRow->setSpacing(12);
  readout_ = new TabularText(Brand::display(96), -2.88);
  readout_->setText(QStringLiteral("000.0"));
  auto* bpmLabel = new Eyebrow(QStringLiteral("BPM"), Brand::ash(), 12);
  const QFontMetricsF big(readout_->font()), small(bpmLabel->font());
  const int lift = static_cast<int>(std::lround(std::max(0.0, big.descent() - small.descent())));
  bpmLabel->setContentsMargins(0, 0, 0, lift);
  bpmLabel->setFixedHeight(bpmLabel->sizeHint().height());
  readoutRow->addWidget(readout_, 0, Qt::AlignBottom);
  readoutRow->addWidget(bpmLabel, 0, Qt::AlignBottom);
  readoutRow->addStretch(1);
  column->addLayout(readoutRow);

  column->addSpacing(6);
  note_ = new WrappedText(Brand::body(13), Brand::ash(), 4.55);
  column->addWidget(note_);

  column->addSpacing(24);
  meter_ = new LevelMeter;
  column->addWidget(meter_);
}

// "01 / Source": the input menu with REFRESH, Arena's host field, the Link switch and the OSC targets.
void ContentView::addSource(QBoxLayout* column) {
  source_ = new QWidget;
  QVBoxLayout* stack = addSection(column, 40, QStringLiteral("01"), QStringLiteral("Source"), source_, 14);

  auto* inputRow = new Row(QStringLiteral("Input"), false);
  deviceMenu_ = new QComboBox;
  deviceMenu_->setFont(Brand::body(13));
  deviceMenu_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  deviceMenu_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  deviceMenu_->setMinimumContentsLength(8);
  deviceMenu_->setView(new QListView);  // a plain list popup, drawn in the window's palette
  deviceMenu_->view()->setFont(Brand::body(13));
  connect(deviceMenu_, &QComboBox::activated, this, [this](int index) {
    const int device = deviceMenu_->itemData(index).toInt();
    settings_.deviceName =
        device >= 0 && static_cast<std::size_t>(device) < devices_.size() ? devices_[device].name : std::string();
    store_.write(Settings::device, settings_.deviceName);
  });
  refreshButton_ = new PlainButton(QStringLiteral("REFRESH"));
  connect(refreshButton_, &QAbstractButton::clicked, this, [this] { refreshDevices(); });
  inputRow->addControl(deviceMenu_, 1);
  inputRow->addControl(refreshButton_, 0);
  stack->addWidget(inputRow);

  auto* arenaRow = new Row(QStringLiteral("Arena"), false);
  hostField_ = new HostField;
  hostField_->setPlaceholderText(QString::fromStdString(Settings::host.fallback));
  hostField_->setMaxLength(Settings::hostMaxLength);  // a pasted novel would grow the window off the screen
  hostField_->setText(QString::fromStdString(settings_.host));
  connect(hostField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    settings_.host = text.toStdString();
    store_.write(Settings::host, settings_.host);
  });
  arenaRow->addControl(hostField_, 1);
  stack->addWidget(arenaRow);

  linkRow_ = new Row(QStringLiteral("Link"), true);
  linkToggle_ = new PlainButton(onOffText(settings_.link));
  linkToggle_->setCheckable(true);
  linkToggle_->setChecked(settings_.link);
  connect(linkToggle_, &QAbstractButton::toggled, this, [this](bool on) {
    linkToggle_->setText(onOffText(on));
    settings_.link = on;
    store_.write(Settings::link, on);
  });
  linkRow_->addControl(linkToggle_, 0);
  linkRow_->addStretch();
  stack->addWidget(linkRow_);

  auto* oscRow = new Row(QStringLiteral("OSC"), false);
  oscField_ = new HostField;
  oscField_->setPlaceholderText(QStringLiteral("off"));
  oscField_->setText(QString::fromStdString(joinOscTargets(settings_.osc)));
  connect(oscField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    settings_.osc = splitOscTargets(text.toStdString());
    store_.write(Settings::osc, settings_.osc);
    markSkippedOscTargets();
  });
  oscRow->addControl(oscField_, 1);
  stack->addWidget(oscRow);
  markSkippedOscTargets();
}

// Targets that are not HOST:PORT are never sent to: the field says how many, its tooltip which.
void ContentView::markSkippedOscTargets() {
  const std::vector<std::string> skipped = parseOscTargets(settings_.osc).invalid;
  oscField_->setMark(skipped.empty() ? QString() : QStringLiteral("%1 skipped").arg(skipped.size()));
  oscField_->setToolTip(skipped.empty() ? QString()
                                        : QStringLiteral("Not HOST:PORT, never sent to: ") +
                                              QString::fromStdString(joinOscTargets(skipped)));
}

// "02 / Feel": the glide and confirm sliders with their values.
void ContentView::addFeel(QBoxLayout* column) {
  feel_ = new QWidget;
  QVBoxLayout* stack = addSection(column, 36, QStringLiteral("02"), QStringLiteral("Feel"), feel_, 12);
  const QString sliderStyle =
      QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %1; }"
                     "QSlider::sub-page:horizontal { background: %2; }"
                     "QSlider::add-page:horizontal { background: %1; }"
                     "QSlider::handle:horizontal { background: %2; width: 14px; margin: -5px 0; border-radius: 7px; }"
                     "QSlider::sub-page:horizontal:disabled { background: %3; }"
                     "QSlider::handle:horizontal:disabled { background: %4; }")
          .arg(cssColor(Brand::smoke()), cssColor(Brand::bone()), cssColor(withOpacity(Brand::bone(), 0.3)), cssColor(Brand::ash()));
  glideRow_ = new Row(QStringLiteral("Glide"), true);
  glideSlider_ = new DoubleSlider(Settings::glide.min, Settings::glide.max, 0.1);
  glideSlider_->setStyleSheet(sliderStyle);
  glideSlider_->onMoved = [this](double v) { setGlide(glideFromSlider(v)); };
  glideRow_->addControl(glideSlider_, 1);
  stack->addWidget(glideRow_);
  confirmRow_ = new Row(QStringLiteral("Confirm"), true);
  confirmSlider_ = new DoubleSlider(Settings::confirm.min, Settings::confirm.max, 1);
  confirmSlider_->setStyleSheet(sliderStyle);
  confirmSlider_->onMoved = [this](double v) { setConfirm(confirmFromSlider(v)); };
  confirmRow_->addControl(confirmSlider_, 1);
  stack->addWidget(confirmRow_);
}

// Start/Stop and "Resync on the 1", then the explanation below them.
void ContentView::addButtons(QBoxLayout* column) {
  column->addSpacing(36);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  mainButton_ = new PrimaryButton(QStringLiteral("Start"));
  connect(mainButton_, &QAbstractButton::clicked, this, [this] { mainAction(); });
  resyncButton_ = new QuietButton(QStringLiteral("Resync on the 1"));
  resyncButton_->setToolTip(QStringLiteral("Press exactly on a downbeat to line up Arena's bar with the music"));
  connect(resyncButton_, &QAbstractButton::clicked, this, [this] { engine_.resync(); });
  buttons->addWidget(mainButton_, 0, Qt::AlignVCenter);
  buttons->addWidget(resyncButton_, 0, Qt::AlignVCenter);
  buttons->addStretch(1);
  column->addLayout(buttons);

  column->addSpacing(20);
  auto* explanation = new WrappedText(Brand::body(12), Brand::ash(), 3);
  explanation->setText(QStringLiteral(
      "Holds the tempo through breakdowns. A new tempo has to stay steady for the confirm time, then Arena "
      "glides to it. Change the BPM in Arena any time and it carries on from yours."));
  column->addWidget(explanation);
}

// A rule, then the credit with its link.
void ContentView::addFooter(QBoxLayout* column) {
  column->addSpacing(36);
  column->addWidget(new Hairline);
  column->addSpacing(16);
  auto* footer = new QHBoxLayout;
  footer->setSpacing(0);
  footer->addWidget(new TextItem(QStringLiteral("Made for live sets \u00B7 "), Brand::mono(11, 400), Brand::ash(), 1.1),
                    0, Qt::AlignVCenter);
  link_ = new FooterLink(QStringLiteral("ostinel.app"), QUrl(QString::fromLatin1(kLinkUrl)));
  footer->addWidget(link_, 0, Qt::AlignVCenter);
  footer->addStretch(1);
  column->addLayout(footer);
}

void ContentView::buildDeviceMenu() {
  const QSignalBlocker block(deviceMenu_);
  deviceMenu_->clear();
  deviceMenu_->addItem(QStringLiteral("System default"), -1);
  int selected = settings_.deviceName.empty() ? 0 : -1;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    deviceMenu_->addItem(QString::fromStdString(devices_[i].name), static_cast<int>(i));
    if (selected < 0 && devices_[i].name == settings_.deviceName) selected = static_cast<int>(i) + 1;
  }
  deviceMenu_->setCurrentIndex(selected);
}

void ContentView::refreshDevices() {
  if (!lister_ || refreshing_) return;
  refreshing_ = true;
  refreshButton_->setEnabled(false);
  // The sound server may take up to a couple of seconds to answer: ask it off the main thread.
  QPointer<ContentView> self(this);
  // The answer goes through the engine's hand-over, which is closed before the application goes.
  std::thread([self, lister = lister_] {
    std::vector<InputDevice> list = lister();
    QtMainThread().post([self, list = std::move(list)]() mutable {
      if (!self) return;
      self->devices_ = std::move(list);
      self->refreshing_ = false;
      self->buildDeviceMenu();
      self->refresh();
    });
  }).detach();
}

void ContentView::setGlide(double value) {
  glideSlider_->setDouble(value);
  if (value == settings_.glide) return;
  settings_.glide = value;
  glideRow_->setValue(glideText(value));
  store_.write(Settings::glide, value);
}

void ContentView::setConfirm(double value) {
  confirmSlider_->setDouble(value);
  if (value == settings_.confirm) return;
  settings_.confirm = value;
  confirmRow_->setValue(confirmText(value));
  store_.write(Settings::confirm, value);
}

void ContentView::refresh() {
  const PublishedState& s = engine_.published();
  if (s.running) {
    badge_->setStatus(QString::fromUtf8(rawValue(s.state).data(), static_cast<qsizetype>(rawValue(s.state).size())),
                      stateColor(s.state));
    readout_->setText(QString::asprintf("%.1f", s.bpm));
    readout_->setColor(Brand::bone());
  } else {
    badge_->setIdle();
    readout_->setText(QStringLiteral("000.0"));
    readout_->setColor(withOpacity(Brand::bone(), 0.1));
  }
  if (s.error) {
    note_->setText(QString::fromStdString(*s.error));
    note_->setColor(Brand::signal());
  } else {
    note_->setText(QString::fromStdString(s.note));
    note_->setColor(Brand::ash());
  }
  meter_->setLevel(s.level);
  hostField_->setSilence(s.running ? arenaSilence(s) : std::nullopt);
  linkRow_->setValue(linkPeers(s));
  source_->setEnabled(!s.running);
  feel_->setEnabled(!s.running);
  refreshButton_->setEnabled(!s.running && !refreshing_);
  mainButton_->setText(s.running ? QStringLiteral("Stop") : QStringLiteral("Start"));  // relayouts on a change only
  resyncButton_->setEnabled(s.running);
}

void ContentView::mainAction() {
  if (engine_.published().running) {
    engine_.stop();
    return;
  }
  engine_.start(startRequest(settings_, chooseDevice(devices_, settings_.deviceName)));
}

void ContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  if (autostart_ && !engine_.published().running) {
    // After the show has finished, so the window is on screen when listening starts.
    QMetaObject::invokeMethod(
        this, [this] { if (!engine_.published().running) mainAction(); }, Qt::QueuedConnection);
  }
}

}  // namespace ostinel
