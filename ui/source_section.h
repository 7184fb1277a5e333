#pragma once
// "01 / Source": where the sound comes from and where the tempo goes.

#include <QComboBox>
#include <QString>

#include <functional>
#include <vector>

#include "engine/engine_control.h"
#include "engine/input/input_device.h"
#include "settings/settings.h"
#include "ui/chapter_section.h"
#include "ui/host_field.h"
#include "ui/offset_field.h"
#include "ui/plain_button.h"
#include "ui/qr_view.h"
#include "ui/row.h"
#include "ui/text_item.h"

namespace ostinel {

/// The input menu with its channel and REFRESH (the input's level beside them while a run goes,
/// and under them a silent chosen channel's line), then one row per output: Arena's host field with its health, the
/// Link switch with its peers, the OSC targets, the MIDI clock's switch with the JACK ports it
/// reaches. Edits are stored at once. Main thread only.
class SourceSection : public ChapterSection {
 public:
  /// Edits go to `settings` and `store`; the menu lists `devices`. All three outlive the section.
  SourceSection(StoredSettings& settings, Settings& store, const std::vector<InputDevice>& devices,
                QWidget* parent = nullptr);

  /// Fills the menu from the device list again, the stored name selected ("System default" when "").
  void buildDeviceMenu();
  /// Shows what the rows show of a run; nothing can be changed while it runs, nor REFRESH
  /// pressed while `listingDevices`.
  void showState(const PublishedState& s, bool listingDevices);
  /// Adds the "Remote" row with the remote page's address (its token in it), to select and copy,
  /// and below it the address as a QR code for a phone; the row is there only while the page is served.
  void showWebPage(const QString& url);

  // Parts, for the view and the tests.
  QComboBox* deviceMenu() const { return deviceMenu_; }
  QComboBox* channelMenu() const { return channelMenu_; }
  Row* inputRow() const { return inputRow_; }
  TextItem* channelNote() const { return channelNote_; }
  PlainButton* refreshButton() const { return refreshButton_; }
  HostField* hostField() const { return hostField_; }
  Row* linkRow() const { return linkRow_; }
  PlainButton* linkToggle() const { return linkToggle_; }
  HostField* oscField() const { return oscField_; }
  PlainButton* midiToggle() const { return midiToggle_; }
  TextItem* midiPorts() const { return midiPorts_; }
  /// The offset field of an output whose offset is `row`; none when no row shows it.
  OffsetField* offsetField(const Option& row) const;
  HostField* webPageField() const { return webPageField_; }
  QrView* webPageCode() const { return webPageCode_; }

 private:
  /// What an output's row shows of each publication.
  using RowUpdate = std::function<void(Row& row, const PublishedState& s)>;
  /// Adds an output's row: its label, then `control` (taking the free width when `fill`), a value
  /// box when `hasValue`, the output's offset field at the right end when it has one; `update`
  /// runs on each publication.
  Row* addOutputRow(const QString& label, QWidget* control, bool fill, bool hasValue, RowUpdate update = {},
                    OffsetField* offset = nullptr);

  /// An output's offset field, its value kept in the settings as `row` says.
  OffsetField* addOffsetField(const Option& row);
  void addInputRow();
  void addArenaRow();
  void addLinkRow();
  void addOscRow();
  void addMidiRow();
  void markSkippedOscTargets();
  void markInvalidHost();

  StoredSettings& settings_;
  Settings& store_;
  const std::vector<InputDevice>& devices_;
  std::vector<std::pair<Row*, RowUpdate>> outputRows_;

  QComboBox* deviceMenu_ = nullptr;
  QComboBox* channelMenu_ = nullptr;
  Row* inputRow_ = nullptr;
  TextItem* channelNote_ = nullptr;
  PlainButton* refreshButton_ = nullptr;
  HostField* hostField_ = nullptr;
  Row* linkRow_ = nullptr;
  HostField* webPageField_ = nullptr;
  QrView* webPageCode_ = nullptr;
  PlainButton* linkToggle_ = nullptr;
  HostField* oscField_ = nullptr;
  PlainButton* midiToggle_ = nullptr;
  TextItem* midiPorts_ = nullptr;
  std::vector<std::pair<const Option*, OffsetField*>> offsetFields_;
};

}  // namespace ostinel
