#include "ui/content_view.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <thread>

#include "common/command_table.h"
#include "settings/start_request.h"
#include "ui/brand.h"
#include "ui/qt_main_thread.h"

namespace ostinel {

namespace {

// Space around the columns and between them, px.
constexpr int marginSidePx = 32;
constexpr int marginTopPx = 36;
constexpr int marginBottomPx = 24;
constexpr int gutterPx = ContentView::widthPx - 2 * marginSidePx - 2 * ContentView::columnPx;
static_assert(gutterPx >= 40, "the columns need air between them");
// Space above each section of a column, px.
constexpr int readoutGapPx = 28;
constexpr int sourceTopPx = 4;    // the source's chapter level with the header's eyebrow
constexpr int sectionGapPx = 36;  // feel, buttons and footer

// The first device named exactly `name`; none for "" or when no device has that name.
std::optional<InputDevice> chooseDevice(const std::vector<InputDevice>& devices, const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (const InputDevice& d : devices)
    if (d.name == name) return d;
  return std::nullopt;
}

}  // namespace

ContentView::ContentView(EngineControl& engine, DeviceLister lister, bool autostart, QWidget* parent)
    : QWidget(parent),
      engine_(engine),
      lister_(std::move(lister)),
      settings_(store_.readAll()),
      settingsProblems_(store_.problems()),
      autostart_(autostart) {
  if (lister_) devices_ = lister_();
  setAutoFillBackground(true);
  setPalette(darkPalette());
  setAttribute(Qt::WA_StyledBackground, false);

  // Two columns, so that the whole window fits a 1280x720 screen (a laptop's 768 less its panel):
  // what the run shows and does on the left, what it listens to and sends to on the right.
  auto* columns = new QHBoxLayout(this);
  columns->setContentsMargins(marginSidePx, marginTopPx, marginSidePx, marginBottomPx);
  columns->setSpacing(gutterPx);
  auto* left = new QVBoxLayout;
  left->setSpacing(0);
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);

  header_ = new HeaderSection;
  left->addWidget(header_);
  left->addSpacing(readoutGapPx);
  readout_ = new ReadoutSection;
  left->addWidget(readout_);
  // Until the first start, the note line tells what of the settings file is not used.
  for (const std::string& problem : settingsProblems_) readout_->showNotice(QString::fromStdString(problem));
  left->addSpacing(sectionGapPx);
  buttons_ = new ButtonsSection;
  left->addWidget(buttons_);
  left->addSpacing(sectionGapPx);
  left->addStretch(1);
  footer_ = new FooterSection;
  left->addWidget(footer_);

  source_ = new SourceSection(settings_, store_, devices_);
  right->addSpacing(sourceTopPx);
  right->addWidget(source_);
  right->addSpacing(sectionGapPx);
  feel_ = new FeelSection(settings_, store_);
  right->addWidget(feel_);
  right->addStretch(1);

  connect(source_->refreshButton(), &QAbstractButton::clicked, this, [this] { refreshDevices(); });
  wireCommands();

  // A start from OSC in or the remote page starts as the Start button does, with the settings as they are.
  engine_.setStartSource([this] { return startRequestNow(); });
  engine_.setObserver([this] { refresh(); });
  refresh();
}

ContentView::~ContentView() {
  engine_.setObserver({});
  engine_.setStartSource({});
}

void ContentView::refreshDevices() {
  if (!lister_ || refreshing_) return;
  refreshing_ = true;
  source_->refreshButton()->setEnabled(false);
  // The sound server may take up to a couple of seconds to answer: ask it off the main thread.
  QPointer<ContentView> self(this);
  // The answer goes through the engine's hand-over, which is closed before the application goes.
  std::thread([self, lister = lister_] {
    std::vector<InputDevice> list = lister();
    QtMainThread().post([self, list = std::move(list)]() mutable {
      if (!self) return;
      self->devices_ = std::move(list);
      self->refreshing_ = false;
      self->source_->buildDeviceMenu();
      self->refresh();
    });
  }).detach();
}

void ContentView::refresh() {
  const PublishedState& s = engine_.published();
  header_->showState(s);
  readout_->showState(s);
  source_->showState(s, refreshing_);
  feel_->setEnabled(!s.running);
  buttons_->showState(s);
}

void ContentView::mainAction() {
  if (engine_.published().running) {
    engine_.stop();
    return;
  }
  engine_.start(startRequestNow());
}

QList<QKeySequence> commandKeys(const CommandRow& row) {
  if (row.windowKeys.empty()) return {};
  return QKeySequence::listFromString(
      QString::fromUtf8(row.windowKeys.data(), static_cast<qsizetype>(row.windowKeys.size())));
}

QAbstractButton* ContentView::controlButton(WindowControl control) const {
  switch (control) {
    case WindowControl::none: return nullptr;
    case WindowControl::mainButton: return buttons_->mainButton();
    case WindowControl::resyncButton: return buttons_->resyncButton();
    case WindowControl::halfButton: return readout_->halfButton();
    case WindowControl::doubleButton: return readout_->doubleButton();
    case WindowControl::tapButton: return readout_->tapButton();
  }
  return nullptr;
}

void ContentView::wireCommands() {
  std::vector<QAbstractButton*> wired;
  for (const CommandRow& row : commandTable) {
    QAbstractButton* button = controlButton(row.windowControl);
    // Rows that share a control (start and stop) are one button's action.
    if (!button || std::ranges::find(wired, button) != wired.end()) continue;
    wired.push_back(button);
    // The tempo buttons act when the finger comes down, so a tap counts then, not on release.
    const bool onPress = row.windowControl == WindowControl::halfButton ||
                         row.windowControl == WindowControl::doubleButton ||
                         row.windowControl == WindowControl::tapButton;
    const auto fire = [this, kind = row.kind] { take(kind); };
    if (onPress)
      connect(button, &QAbstractButton::pressed, this, fire);
    else
      connect(button, &QAbstractButton::clicked, this, fire);
    for (const QKeySequence& key : commandKeys(row)) {
      auto* shortcut = new QShortcut(key, this);
      // Wherever the focus is in the window; a text field with the focus keeps its own keys.
      shortcut->setContext(Qt::WindowShortcut);
      shortcut->setAutoRepeat(!onPress);  // a held T is one tap, not a burst at the key's repeat rate
      // A disabled button ignores its key too.
      connect(shortcut, &QShortcut::activated, button, [button, fire] {
        if (button->isEnabled()) fire();
      });
    }
  }
}

void ContentView::take(CommandKind kind) {
  switch (kind) {
    case CommandKind::start:
    case CommandKind::stop: mainAction(); return;
    // The window shows what its own resync did: no notice for it.
    case CommandKind::resync: engine_.resync(); return;
    case CommandKind::halfTime:
    case CommandKind::doubleTime:
    case CommandKind::tap:
    case CommandKind::setTempo:
    case CommandKind::setRange: engine_.command({kind}); return;
  }
}

StartRequest ContentView::startRequestNow() const {
  return startRequest(settings_, chooseDevice(devices_, settings_.deviceName));
}

void ContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  if (autostart_ && !engine_.published().running) {
    // After the show has finished, so the window is on screen when listening starts.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!engine_.published().running) mainAction();
        },
        Qt::QueuedConnection);
  }
}

}  // namespace ostinel
