#include "ui/content_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QShortcut>
#include <QStyleFactory>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <thread>

#include "ui/brand.h"
#include "ui/qt_main_thread.h"

namespace ostinel {

const char* const ContentView::kLinkUrl = "https://ostinel.app";

namespace {

const char* const kOrganisation = "ostinel";
const char* const kApplication = "ostinel";
const char* const kDefaultHost = "127.0.0.1:8080";

QString rgba(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString idleText() { return QStringLiteral("Idle"); }

void writeSetting(const char* key, const QVariant& value) {
  QSettings store(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
  store.setValue(QString::fromLatin1(key), value);
}

// A stored number, or `fallback` when the entry is missing or not a finite number.
double storedNumber(const QSettings& store, const char* key, double fallback) {
  const QVariant v = store.value(QString::fromLatin1(key));
  if (!v.isValid()) return fallback;
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok && std::isfinite(d) ? d : fallback;
}

}  // namespace

double glideFromSlider(double v) { return std::round(v * 10) / 10; }
double confirmFromSlider(double v) { return std::round(v); }

std::optional<InputDevice> chooseDevice(const std::vector<InputDevice>& devices, const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (const InputDevice& d : devices)
    if (d.name == name) return d;
  return std::nullopt;
}

QColor stateColor(FollowState state) {
  switch (state) {
    case FollowState::hold: return Brand::ash();
    case FollowState::candidate: return withOpacity(Brand::bone(), 0.7);
    case FollowState::glide: return Brand::bone();
    case FollowState::locked: return Brand::music();
  }
  return Brand::ash();
}

StoredSettings readSettings() {
  QSettings store(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
  StoredSettings s;
  s.deviceName = store.value(QStringLiteral("device"), QString()).toString().toStdString();
  s.host = store.value(QStringLiteral("host"), QString::fromLatin1(kDefaultHost)).toString().toStdString();
  s.glide = storedNumber(store, "glide", s.glide);
  s.confirm = storedNumber(store, "confirm", s.confirm);
  return s;
}

QPalette darkPalette() {
  QPalette p;
  const QColor ink = Brand::ink(), bone = Brand::bone(), smoke = Brand::smoke(), ash = Brand::ash();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool off = g == QPalette::Disabled;
    const QColor text = off ? withOpacity(bone, 0.3) : bone;
    p.setColor(g, QPalette::Window, ink);
    p.setColor(g, QPalette::WindowText, text);
    p.setColor(g, QPalette::Base, smoke);
    p.setColor(g, QPalette::AlternateBase, smoke);
    p.setColor(g, QPalette::Text, text);
    p.setColor(g, QPalette::Button, smoke);
    p.setColor(g, QPalette::ButtonText, text);
    p.setColor(g, QPalette::BrightText, bone);
    p.setColor(g, QPalette::Highlight, off ? ash : bone);
    p.setColor(g, QPalette::HighlightedText, ink);
    p.setColor(g, QPalette::ToolTipBase, smoke);
    p.setColor(g, QPalette::ToolTipText, bone);
    p.setColor(g, QPalette::PlaceholderText, withOpacity(ash, off ? 0.5 : 1.0));
    p.setColor(g, QPalette::Link, bone);
    p.setColor(g, QPalette::Light, withOpacity(bone, 0.22));
    p.setColor(g, QPalette::Midlight, withOpacity(bone, 0.15));
    p.setColor(g, QPalette::Mid, smoke);
    p.setColor(g, QPalette::Dark, ink);
    p.setColor(g, QPalette::Shadow, ink);
  }
  return p;
}

void applyDarkLook() {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  QApplication::setPalette(darkPalette());
  QToolTip::setPalette(darkPalette());
  QToolTip::setFont(Brand::body(12));
}

// ---- DoubleSlider ----

DoubleSlider::DoubleSlider(double min, double max, double keyStep, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), min_(min), max_(max) {
  setRange(0, static_cast<int>(std::lround((max - min) * kGrid)));
  setSingleStep(static_cast<int>(std::lround(keyStep * kGrid)));
  setPageStep(static_cast<int>(std::lround(keyStep * 5 * kGrid)));
  setTickPosition(QSlider::NoTicks);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QSlider::valueChanged, this, [this](int) {
    if (onMoved) onMoved(doubleValue());
  });
}

void DoubleSlider::setDouble(double v) {
  const QSignalBlocker block(this);
  setValue(static_cast<int>(std::lround((std::clamp(v, min_, max_) - min_) * kGrid)));
}

double DoubleSlider::doubleValue() const { return min_ + value() / kGrid; }

void DoubleSlider::moveTo(double v) {
  setValue(static_cast<int>(std::lround((std::clamp(v, min_, max_) - min_) * kGrid)));
}

// ---- StatusBadge ----

StatusBadge::StatusBadge(QWidget* parent)
    : QWidget(parent), label_(new Eyebrow(idleText(), Brand::ash(), 11, this)), anim_(new QVariantAnimation(this)),
      current_(Brand::ash()), target_(Brand::ash()) {
  anim_->setDuration(kFadeMs);
  anim_->setEasingCurve(QEasingCurve::OutCubic);
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    current_ = v.value<QColor>();
    label_->setColor(current_);
    update();
  });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString StatusBadge::text() const { return label_->text(); }

void StatusBadge::setStatus(const QString& text, const QColor& color) {
  const QString upper = text.toUpper();
  if (upper != label_->text()) {
    label_->setEyebrowText(text);
    updateGeometry();
    resize(sizeHint());
    update();
  }
  if (color != target_) {
    target_ = color;
    anim_->stop();
    if (isVisible()) {
      anim_->setStartValue(current_);
      anim_->setEndValue(color);
      anim_->start();
    } else {  // nothing on screen to fade
      current_ = color;
      label_->setColor(color);
      update();
    }
  }
}

QSize StatusBadge::sizeHint() const {
  const QSize text = label_->sizeHint();
  // Padding 10 / 5 around the text, plus the half pixel of border outside on each side.
  return {text.width() + 20 + 1, text.height() + 10 + 1};
}

void StatusBadge::resizeEvent(QResizeEvent*) {
  // The text sits inside the padding, half a pixel in from the border's outer edge.
  label_->setGeometry(10, 5, std::max(0, width() - 20), std::max(0, height() - 10));
}

void StatusBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QPen(withOpacity(current_, 0.45), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// ---- LevelMeter ----

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
  setFixedHeight(2);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelMeter::setLevel(double level) {
  if (level == level_) return;
  level_ = level;
  update();
}

double LevelMeter::barWidth() const {
  const double l = std::isfinite(level_) ? std::clamp(level_, 0.0, 1.0) : (level_ > 0 ? 1.0 : 0.0);
  return width() * l;
}

QColor LevelMeter::barColor() const {
  return level_ > 0.95 ? Brand::signal() : withOpacity(Brand::music(), 0.8);
}

void LevelMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Brand::smoke());
  const double w = barWidth();
  if (w > 0) p.fillRect(QRectF(0, 0, w, height()), barColor());
}

// ---- FooterLink ----

FooterLink::FooterLink(const QString& text, const QUrl& url, QWidget* parent)
    : TextItem(text, Brand::mono(11, 400), withOpacity(Brand::bone(), 0.8), 1.1, parent), url_(url),
      anim_(new QVariantAnimation(this)) {
  open = [](const QUrl& u) { QDesktopServices::openUrl(u); };
  anim_->setDuration(kFadeMs);
  anim_->setEasingCurve(QEasingCurve::OutCubic);
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    opacity_ = v.toDouble();
    setColor(withOpacity(Brand::bone(), opacity_));
  });
  setCursor(Qt::PointingHandCursor);
  setToolTip(url.toString());
}

void FooterLink::fadeTo(double opacity) {
  anim_->stop();
  anim_->setStartValue(opacity_);
  anim_->setEndValue(opacity);
  anim_->start();
}

void FooterLink::enterEvent(QEnterEvent*) {
  hovered_ = true;
  fadeTo(1.0);
}

void FooterLink::leaveEvent(QEvent*) {
  hovered_ = false;
  fadeTo(0.8);
}

void FooterLink::mousePressEvent(QMouseEvent* event) {
  event->setAccepted(event->button() == Qt::LeftButton);
}

void FooterLink::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && open) open(url_);
}

// ---- ContentView ----

ContentView::ContentView(EngineControl& engine, DeviceLister lister, bool autostart, QWidget* parent)
    : QWidget(parent), engine_(engine), lister_(std::move(lister)), settings_(readSettings()),
      autostart_(autostart) {
  if (lister_) devices_ = lister_();
  setAutoFillBackground(true);
  setPalette(darkPalette());
  setAttribute(Qt::WA_StyledBackground, false);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 36, 32, 24);
  column->setSpacing(0);

  // 1. Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  title_ = new Eyebrow(QStringLiteral("Ostinel"), withOpacity(Brand::bone(), 0.85), 11);
  badge_ = new StatusBadge;
  header->addWidget(title_, 0, Qt::AlignVCenter);
  header->addStretch(1);
  header->addWidget(badge_, 0, Qt::AlignVCenter);
  column->addLayout(header);

  // 2. Readout, the two texts on one baseline.
  column->addSpacing(28);
  auto* readoutRow = new QHBoxLayout;
  readoutRow->setSpacing(12);
  readout_ = new TabularText(Brand::display(96), -2.88);
  readout_->setText(QStringLiteral("000.0"));
  bpmLabel_ = new Eyebrow(QStringLiteral("BPM"), Brand::ash(), 12);
  {
    const QFontMetricsF big(readout_->font()), small(bpmLabel_->font());
    const int lift = static_cast<int>(std::lround(std::max(0.0, big.descent() - small.descent())));
    bpmLabel_->setContentsMargins(0, 0, 0, lift);
    bpmLabel_->setFixedHeight(bpmLabel_->sizeHint().height());
  }
  readoutRow->addWidget(readout_, 0, Qt::AlignBottom);
  readoutRow->addWidget(bpmLabel_, 0, Qt::AlignBottom);
  readoutRow->addStretch(1);
  column->addLayout(readoutRow);

  // 3. Note line.
  column->addSpacing(6);
  note_ = new WrappedText(Brand::body(13), Brand::ash(), 4.55);
  column->addWidget(note_);

  // 4. Level meter.
  column->addSpacing(24);
  meter_ = new LevelMeter;
  column->addWidget(meter_);

  // 5, 6. Source.
  column->addSpacing(40);
  column->addWidget(new Chapter(QStringLiteral("01"), QStringLiteral("Source")));
  column->addSpacing(16);
  source_ = new QWidget;
  auto* sourceStack = new QVBoxLayout(source_);
  sourceStack->setContentsMargins(0, 0, 0, 0);
  sourceStack->setSpacing(14);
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
    writeSetting("device", QString::fromStdString(settings_.deviceName));
  });
  refreshButton_ = new PlainButton(QStringLiteral("REFRESH"));
  connect(refreshButton_, &QAbstractButton::clicked, this, [this] { refreshDevices(); });
  inputRow->addControl(deviceMenu_, 1);
  inputRow->addControl(refreshButton_, 0);
  sourceStack->addWidget(inputRow);

  auto* arenaRow = new Row(QStringLiteral("Arena"), false);
  hostField_ = new QLineEdit;
  hostField_->setPlaceholderText(QString::fromLatin1(kDefaultHost));
  hostField_->setFrame(false);
  hostField_->setFont(Brand::mono(12, 400));
  hostField_->setText(QString::fromStdString(settings_.host));
  // Qt's line edit keeps 2 px of its own beside the text: 7 + 2 + 1 (border) puts the text 10 in.
  hostField_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                                           " padding: 6px 7px; selection-background-color: %4;"
                                           " selection-color: %5; }"
                                           "QLineEdit:disabled { color: %6; }")
                                .arg(rgba(Brand::smoke()), rgba(Brand::bone()),
                                     rgba(withOpacity(Brand::bone(), 0.08)), rgba(withOpacity(Brand::bone(), 0.3)),
                                     rgba(Brand::bone()), rgba(withOpacity(Brand::bone(), 0.3))));
  hostField_->setTextMargins(0, 0, 0, 0);
  hostField_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(hostField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    settings_.host = text.toStdString();
    writeSetting("host", text);
  });
  arenaRow->addControl(hostField_, 1);
  sourceStack->addWidget(arenaRow);
  column->addWidget(source_);

  // 7, 8. Feel.
  column->addSpacing(36);
  column->addWidget(new Chapter(QStringLiteral("02"), QStringLiteral("Feel")));
  column->addSpacing(16);
  feel_ = new QWidget;
  auto* feelStack = new QVBoxLayout(feel_);
  feelStack->setContentsMargins(0, 0, 0, 0);
  feelStack->setSpacing(12);
  const QString sliderStyle =
      QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %1; }"
                     "QSlider::sub-page:horizontal { background: %2; }"
                     "QSlider::add-page:horizontal { background: %1; }"
                     "QSlider::handle:horizontal { background: %2; width: 14px; margin: -5px 0; border-radius: 7px; }"
                     "QSlider::sub-page:horizontal:disabled { background: %3; }"
                     "QSlider::handle:horizontal:disabled { background: %4; }")
          .arg(rgba(Brand::smoke()), rgba(Brand::bone()), rgba(withOpacity(Brand::bone(), 0.3)), rgba(Brand::ash()));
  glideRow_ = new Row(QStringLiteral("Glide"), true);
  glideSlider_ = new DoubleSlider(0.1, 2.0, 0.1);
  glideSlider_->setStyleSheet(sliderStyle);
  glideSlider_->onMoved = [this](double v) { setGlide(glideFromSlider(v)); };
  glideRow_->addControl(glideSlider_, 1);
  feelStack->addWidget(glideRow_);
  confirmRow_ = new Row(QStringLiteral("Confirm"), true);
  confirmSlider_ = new DoubleSlider(4, 20, 1);
  confirmSlider_->setStyleSheet(sliderStyle);
  confirmSlider_->onMoved = [this](double v) { setConfirm(confirmFromSlider(v)); };
  confirmRow_->addControl(confirmSlider_, 1);
  feelStack->addWidget(confirmRow_);
  column->addWidget(feel_);

  // 9. Buttons.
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

  // 10. Explanation.
  column->addSpacing(20);
  auto* explanation = new WrappedText(Brand::body(12), Brand::ash(), 3);
  explanation->setText(QStringLiteral(
      "Holds the tempo through breakdowns. A new tempo has to stay steady for the confirm time, then Arena "
      "glides to it. Change the BPM in Arena any time and it carries on from yours."));
  column->addWidget(explanation);

  // 11. Rule.
  column->addSpacing(36);
  column->addWidget(new Hairline);

  // 12. Footer.
  column->addSpacing(16);
  auto* footer = new QHBoxLayout;
  footer->setSpacing(0);
  footer->addWidget(new TextItem(QStringLiteral("Made for live sets \u00B7 "), Brand::mono(11, 400), Brand::ash(), 1.1),
                    0, Qt::AlignVCenter);
  link_ = new FooterLink(QStringLiteral("ostinel.app"), QUrl(QString::fromLatin1(kLinkUrl)));
  footer->addWidget(link_, 0, Qt::AlignVCenter);
  footer->addStretch(1);
  column->addLayout(footer);

  // Return acts as the main button wherever the focus is in the window.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, mainButton_, [this] { mainButton_->click(); });
  }

  buildDeviceMenu();
  glideSlider_->setDouble(settings_.glide);
  glideRow_->setValue(QString::asprintf("%.1f BPM/s", settings_.glide));
  confirmSlider_->setDouble(settings_.confirm);
  confirmRow_->setValue(QString::asprintf("%.0f s", settings_.confirm));

  engine_.setObserver([this] { refresh(); });
  refresh();
}

ContentView::~ContentView() { engine_.setObserver({}); }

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
  glideRow_->setValue(QString::asprintf("%.1f BPM/s", value));
  writeSetting("glide", value);
}

void ContentView::setConfirm(double value) {
  confirmSlider_->setDouble(value);
  if (value == settings_.confirm) return;
  settings_.confirm = value;
  confirmRow_->setValue(QString::asprintf("%.0f s", value));
  writeSetting("confirm", value);
}

void ContentView::refresh() {
  const PublishedState& s = engine_.published();
  if (s.running) {
    badge_->setStatus(QString::fromUtf8(rawValue(s.state).data(), static_cast<qsizetype>(rawValue(s.state).size())),
                      stateColor(s.state));
    readout_->setText(QString::asprintf("%.1f", s.bpm));
    readout_->setColor(Brand::bone());
  } else {
    badge_->setStatus(idleText(), Brand::ash());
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
  engine_.start(chooseDevice(devices_, settings_.deviceName), settings_.host, settings_.glide, settings_.confirm, false);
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
