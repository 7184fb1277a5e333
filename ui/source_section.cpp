#include "ui/source_section.h"

#include <QListView>

#include <optional>

#include "common/authority.h"
#include "common/input_channel.h"
#include "common/osc_targets.h"
#include "ui/brand.h"

namespace ostinel {

namespace {

// The status of the run's output of `kind`; none while no run sends it.
const OutputStatus* statusOf(const PublishedState& s, OutputKind kind) {
  if (!s.running) return nullptr;
  for (const OutputStatus& o : s.outputs)
    if (o.kind == kind) return &o;
  return nullptr;
}

// What an output's field marks while its run sends it: what is wrong ("no receiver"); "" while it works.
QString troubleMark(const OutputStatus* o) {
  if (!o || o->state == OutputState::ok) return {};
  return QString::fromStdString(shownText(*o));
}

QString onOffText(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }

// Longest status text shown in the MIDI row, characters; the tooltip has it all.
constexpr qsizetype midiStatusTextMax = 32;

// Channels the menu offers by number; a higher one is taken from the settings or --channel.
constexpr int channelMenuNumbers = 8;

}  // namespace

SourceSection::SourceSection(StoredSettings& settings, Settings& store, const std::vector<InputDevice>& devices,
                             QWidget* parent)
    : ChapterSection(QStringLiteral("01"), QStringLiteral("Source"), 14, parent),
      settings_(settings),
      store_(store),
      devices_(devices) {
  addInputRow();
  addArenaRow();
  addLinkRow();
  addOscRow();
  addMidiRow();
  buildDeviceMenu();
}

// Adds the pieces in the order Row needs: control, stretch, then the offset field at the right
// end. With `fill` the control takes the free width; otherwise an empty stretch does and the
// control keeps its own. Only rows with an update function are recorded, so showState never calls
// an empty one.
Row* SourceSection::addOutputRow(const QString& label, QWidget* control, bool fill, bool hasValue, RowUpdate update,
                                 OffsetField* offset) {
  auto* row = new Row(label, hasValue);
  row->addControl(control, fill ? 1 : 0);
  if (!fill) row->addStretch();
  if (offset) row->addTrailing(offset);
  addRow(row);
  if (update) outputRows_.emplace_back(row, std::move(update));
  return row;
}

void SourceSection::showWebPage(const QString& url) {
  if (!webPageField_) {
    webPageField_ = new HostField;
    webPageField_->setReadOnly(true);
    addOutputRow(QStringLiteral("Remote"), webPageField_, true, false);
    // The code under the field, at its left edge.
    webPageCode_ = new QrView;
    addOutputRow(QString(), webPageCode_, false, false);
  }
  webPageField_->setText(url);
  webPageField_->setCursorPosition(0);
  webPageCode_->setText(url);
}

void SourceSection::addInputRow() {
  auto* inputRow = new Row(QStringLiteral("Input"), true);
  inputRow_ = inputRow;
  deviceMenu_ = new QComboBox;
  deviceMenu_->setFont(Brand::body(13));
  deviceMenu_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  deviceMenu_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  deviceMenu_->setMinimumContentsLength(6);
  deviceMenu_->setView(new QListView);  // a plain list popup, drawn in the window's palette
  deviceMenu_->view()->setFont(Brand::body(13));
  connect(deviceMenu_, &QComboBox::activated, this, [this](int index) {
    const int device = deviceMenu_->itemData(index).toInt();
    settings_.deviceName =
        device >= 0 && static_cast<std::size_t>(device) < devices_.size() ? devices_[device].name : std::string();
    store_.write(option::device, settings_);
  });
  // The channel: the first few and the mix; a higher one from the settings is added as it is.
  channelMenu_ = new QComboBox;
  channelMenu_->setFont(Brand::body(13));
  channelMenu_->setView(new QListView);
  channelMenu_->view()->setFont(Brand::body(13));
  channelMenu_->setToolTip(QStringLiteral("The input's channel to follow, or the mix of all"));
  const InputChannel stored = parseInputChannel(settings_.channel).value_or(InputChannel{});
  for (int n = 1; n <= channelMenuNumbers; ++n) channelMenu_->addItem(QStringLiteral("CH %1").arg(n), n);
  if (stored.number > channelMenuNumbers)
    channelMenu_->addItem(QStringLiteral("CH %1").arg(stored.number), stored.number);
  channelMenu_->addItem(QStringLiteral("MIX"), InputChannel::mixNumber);
  channelMenu_->setCurrentIndex(channelMenu_->findData(stored.number));
  connect(channelMenu_, &QComboBox::activated, this, [this](int index) {
    settings_.channel = inputChannelText(InputChannel{channelMenu_->itemData(index).toInt()});
    store_.write(option::channel, settings_);
  });
  refreshButton_ = new PlainButton(QStringLiteral("REFRESH"));
  inputRow->addControl(deviceMenu_, 1);
  inputRow->addControl(channelMenu_, 0);
  inputRow->addControl(refreshButton_, 0);
  addRow(inputRow);
  // Shown only while the run finds the chosen channel silent and another one playing.
  channelNote_ = new TextItem(QString(), Brand::body(12), Brand::signal(), 0);
  channelNote_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);  // never widens the window
  channelNote_->setMinimumWidth(0);
  channelNote_->hide();
  addRow(channelNote_);
  outputRows_.emplace_back(inputRow, [this](Row& row, const PublishedState& s) {
    row.setValue(s.running ? QString::fromStdString(levelText(s.levelDbfs)) : QString());
    const QString line = s.running && s.silentChannel ? QString::fromStdString(*s.silentChannel) : QString();
    channelNote_->setText(line);
    channelNote_->setToolTip(line);
    channelNote_->setVisible(!line.isEmpty());
  });
}

// Arena's host; its border and mark tell when Arena stops answering.
void SourceSection::addArenaRow() {
  hostField_ = new HostField;
  hostField_->setPlaceholderText(QString::fromStdString(std::string(option::host.fallbackText)));
  hostField_->setMaxLength(Settings::hostMaxLength);  // a pasted novel would grow the window off the screen
  hostField_->setText(QString::fromStdString(settings_.host));
  connect(hostField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    settings_.host = text.toStdString();
    store_.write(option::host, settings_);
    markInvalidHost();
  });
  addOutputRow(QStringLiteral("Arena"), hostField_, true, false, [this](Row&, const PublishedState& s) {
    if (s.running) {
      hostField_->setMark(troubleMark(statusOf(s, OutputKind::arena)));
    } else {
      markInvalidHost();
    }
  });
  markInvalidHost();
}

OffsetField* SourceSection::addOffsetField(const Option& row) {
  auto* field = new OffsetField(*numberIn(row, settings_), row.min, row.max, [this, &row](double ms) {
    *numberIn(row, settings_) = ms;
    store_.write(row, settings_);
  });
  offsetFields_.emplace_back(&row, field);
  return field;
}

OffsetField* SourceSection::offsetField(const Option& row) const {
  for (const auto& [shown, field] : offsetFields_)
    if (shown == &row) return field;
  return nullptr;
}

// The Link switch; the row's value counts the session's peers while a run is in it.
void SourceSection::addLinkRow() {
  linkToggle_ = new PlainButton(onOffText(settings_.link));
  linkToggle_->setCheckable(true);
  linkToggle_->setChecked(settings_.link);
  connect(linkToggle_, &QAbstractButton::toggled, this, [this](bool on) {
    linkToggle_->setText(onOffText(on));
    settings_.link = on;
    store_.write(option::link, settings_);
  });
  linkRow_ = addOutputRow(
      QStringLiteral("Link"), linkToggle_, false, true,
      [](Row& row, const PublishedState& s) {
        const OutputStatus* link = statusOf(s, OutputKind::link);
        row.setValue(link ? QString::fromStdString(shownText(*link)) : QString());
      },
      addOffsetField(option::linkOffset));
}

// The OSC targets, marked when some are not HOST:PORT.
void SourceSection::addOscRow() {
  oscField_ = new HostField;
  oscField_->setPlaceholderText(QStringLiteral("off"));
  oscField_->setText(QString::fromStdString(joinOscTargets(settings_.oscTargets)));
  connect(oscField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    settings_.oscTargets = splitOscTargets(text.toStdString());
    store_.write(option::osc, settings_);
    markSkippedOscTargets();
  });
  addOutputRow(
      QStringLiteral("OSC"), oscField_, true, false,
      [this](Row&, const PublishedState& s) {
        const QString mark = troubleMark(statusOf(s, OutputKind::osc));
        if (mark.isEmpty())
          markSkippedOscTargets();
        else
          oscField_->setMark(mark);
      },
      addOffsetField(option::oscOffset));
  markSkippedOscTargets();
}

// The MIDI clock's switch; while a run sends it, the JACK ports it is connected to.
void SourceSection::addMidiRow() {
  midiToggle_ = new PlainButton(onOffText(settings_.midi));
  midiToggle_->setCheckable(true);
  midiToggle_->setChecked(settings_.midi);
  connect(midiToggle_, &QAbstractButton::toggled, this, [this](bool on) {
    midiToggle_->setText(onOffText(on));
    settings_.midi = on;
    store_.write(option::midi, settings_);
  });
  midiPorts_ = new TextItem(QString(), Brand::mono(12, 400), withOpacity(Brand::bone(), 0.6), 0);
  midiPorts_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);  // a long port name never widens the window
  midiPorts_->setMinimumWidth(0);
  auto* row = new Row(QStringLiteral("MIDI"), false);
  row->addControl(midiToggle_, 0);
  row->addControl(midiPorts_, 1);
  row->addTrailing(addOffsetField(option::midiOffset));
  addRow(row);
  outputRows_.emplace_back(row, [this](Row&, const PublishedState& s) {
    const OutputStatus* midi = statusOf(s, OutputKind::midi);
    const QString all = midi ? QString::fromStdString(shownText(*midi)) : QString();
    QString text = all;
    if (text.size() > midiStatusTextMax) text = text.left(midiStatusTextMax - 1) + QChar(0x2026);
    midiPorts_->setText(text);
    midiPorts_->setToolTip(all);
  });
}

// A host that is no HOST[:PORT] reaches nothing, with or without Link: the field says so before Start.
void SourceSection::markInvalidHost() {
  // An empty host is not marked, since the field then shows its placeholder.
  const bool invalid = !settings_.host.empty() && !isValidAuthority(settings_.host);
  hostField_->setMark(invalid ? QStringLiteral("not HOST:PORT") : QString());
}

// Targets that are not HOST:PORT are never sent to: the field says how many, its tooltip which.
void SourceSection::markSkippedOscTargets() {
  const std::vector<std::string> skipped = parseOscTargets(settings_.oscTargets).invalid;
  oscField_->setMark(skipped.empty() ? QString() : QStringLiteral("%1 skipped").arg(skipped.size()));
  oscField_->setToolTip(skipped.empty() ? QString()
                                        : QStringLiteral("Not HOST:PORT, never sent to: ") +
                                              QString::fromStdString(joinOscTargets(skipped)));
}

void SourceSection::buildDeviceMenu() {
  // Holds back the menu's signals while it is emptied and refilled, so listeners don't see the
  // passing selections.
  const QSignalBlocker block(deviceMenu_);
  deviceMenu_->clear();
  deviceMenu_->addItem(QStringLiteral("System default"), -1);
  // -1 means that a named device is still being looked for. If it isn't in the list, the menu
  // shows no selection, and the stored name is left as it is.
  int selected = settings_.deviceName.empty() ? 0 : -1;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    deviceMenu_->addItem(QString::fromStdString(devices_[i].name), static_cast<int>(i));
    // Item 0 is the system default, so device i sits at item i + 1: the second device is item 2.
    // When names repeat, the first match wins.
    if (selected < 0 && devices_[i].name == settings_.deviceName) selected = static_cast<int>(i) + 1;
  }
  deviceMenu_->setCurrentIndex(selected);
}

void SourceSection::showState(const PublishedState& s, bool listingDevices) {
  for (auto& [row, update] : outputRows_) update(*row, s);
  // Locks the whole section during a run, so the settings can't be edited under it. The refresh
  // button has a condition of its own, as it must also stay off while devices are being listed.
  setEnabled(!s.running);
  refreshButton_->setEnabled(!s.running && !listingDevices);
}

}  // namespace ostinel
