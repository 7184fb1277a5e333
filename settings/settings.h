#pragma once
// The user's persisted settings: the store, every key with its default, and how a value is read
// back. Qt Core only (QSettings), so that a program without a window reads the same settings.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_control.h"
#include "tracking/follower.h"

class QSettings;

namespace ostinel {

/// One persisted entry: its key in the store and the value a missing or unusable entry reads as.
template <class T>
struct SettingKey {
  const char* name;
  T fallback;
};

/// A numeric entry with the range the window's slider offers; a stored value outside it, or one
/// that is no finite number, reads as `fallback`.
template <>
struct SettingKey<double> {
  const char* name;
  double fallback;
  double min;
  double max;
};

/// A list entry; a hand-edited entry is split at commas, and at blanks too where `blanksSeparate`
/// (OSC targets hold none; JACK port names may).
template <>
struct SettingKey<std::vector<std::string>> {
  const char* name;
  std::vector<std::string> fallback;
  bool blanksSeparate = true;
};

struct StoredSettings;

/// The program's settings store (QSettings, organisation and application "ostinel"); each write is
/// on disk when it returns. Its folder is made 0700 and its file 0600 from their first byte (it
/// holds the remote page's token); a folder it did not make keeps its modes. One thread at a time.
class Settings {
 public:
  static constexpr const char* organisation = "ostinel";
  static constexpr const char* application = "ostinel";

  /// Name of the chosen input; "" = the system's default input.
  static inline const SettingKey<std::string> device{"device", ""};
  /// Arena's host and port, as typed.
  static inline const SettingKey<std::string> host{"host", "127.0.0.1:8080"};
  /// Longest host text: a 253-character name and ":65535".
  static constexpr int hostMaxLength = 253 + 6;
  /// Glide rate, BPM/s, within the glide slider's range.
  static constexpr SettingKey<double> glide{"glide", Follower::defaultGlideBpmPerSec, 0.1, 2.0};
  /// Confirm time, s, within the confirm slider's range.
  static constexpr SettingKey<double> confirm{"confirm", Follower::defaultConfirmSec, 4, 20};
  /// Whether a run joins the Link session.
  static constexpr SettingKey<bool> link{"link", false};
  /// OSC targets, "HOST:PORT" each, as typed; none = no OSC.
  static inline const SettingKey<std::vector<std::string>> osc{"osc", {}};
  /// Link's beats this much earlier than heard, ms (a far end that shows them late).
  static constexpr SettingKey<double> linkOffset{"link-offset", 0, minOutputOffsetMs, maxOutputOffsetMs};
  /// OSC beat messages this much earlier than heard, ms.
  static constexpr SettingKey<double> oscOffset{"osc-offset", 0, minOutputOffsetMs, maxOutputOffsetMs};
  /// Whether MIDI clock goes out through JACK.
  static constexpr SettingKey<bool> midi{"midi", false};
  /// JACK ports the MIDI clock is connected to, as typed; none = not connected.
  static inline const SettingKey<std::vector<std::string>> midiPorts{"midi-ports", {}, false};
  /// MIDI clock this much earlier than heard, ms.
  static constexpr SettingKey<double> midiOffset{"midi-offset", 0, minOutputOffsetMs, maxOutputOffsetMs};
  /// Whether Arena is resynced on the 1 each time the follower locks onto a new tempo.
  static constexpr SettingKey<bool> autoResync{"auto-resync", false};
  /// The tempo range's lower end, BPM: estimates fold into it to twice it.
  static constexpr SettingKey<double> range{"range", Follower::defaultLoBpm, Follower::minRangeLoBpm,
                                            Follower::maxRangeLoBpm};
  /// The range key's text for a range found from the music.
  static constexpr const char* rangeAutoText = "auto";
  /// Whether the stored range is "auto".
  bool readRangeAuto() const;
  /// Stores "auto" as the range (a number written with write(range, ...) replaces it); why it
  /// wasn't kept, if it wasn't. Main thread.
  std::optional<std::string> writeRangeAuto();
  /// Where the bar's 1 comes from: barAutoText (found from the music) or barManualText (the
  /// first beat, until a press of "Resync on the 1").
  static inline const SettingKey<std::string> bar{"bar", "auto"};
  /// The bar key's text for the 1 found from the music.
  static constexpr const char* barAutoText = "auto";
  /// The bar key's text for the 1 set by hand only.
  static constexpr const char* barManualText = "manual";
  /// A newly confirmed tempo this far from the current one is jumped to, not glided to, BPM; 0 = off.
  static constexpr SettingKey<double> jump{"jump", 0, 0, 200};
  /// Where commands over OSC are heard: "PORT" (every address) or "ADDR:PORT"; "" = off.
  static inline const SettingKey<std::string> oscIn{"osc-in", ""};
  /// The only senders OSC in hears, hosts or networks ("192.168.1.0/24", "::1"); none = everyone.
  static inline const SettingKey<std::vector<std::string>> oscInFrom{"osc-in-from", {}};
  /// The remote page's "[ADDR:]PORT"; "" = off.
  static inline const SettingKey<std::string> web{"web", ""};
  /// The remote page's access token; made on first use (the settings file is then kept to its owner).
  static inline const SettingKey<std::string> webToken{"web-token", ""};

  Settings();
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  /// The stored text, or the key's default when there is none.
  std::string read(const SettingKey<std::string>& key) const;
  /// The stored number; the key's default when there is none, or it is no finite number within
  /// the key's range.
  double read(const SettingKey<double>& key) const;
  /// The stored switch ("true" or "false", "1" or "0"); the key's default when there is none or
  /// it is neither.
  bool read(const SettingKey<bool>& key) const;
  /// The stored list, its entries split at commas and, where the key says so, white space (a
  /// hand-edited "a:1 b:2" counts as two OSC targets); the key's default when there is none.
  std::vector<std::string> read(const SettingKey<std::vector<std::string>>& key) const;
  /// Every setting at once.
  StoredSettings readAll() const;
  /// One line for each stored entry that is not used, naming it and the file: a key no setting
  /// has, or a value its setting can't take (whose default is then used). Empty when all is well.
  std::vector<std::string> problems() const;

  /// The file the settings are kept in.
  std::string fileName() const;
  /// Why nothing can be kept ("can't write FILE: REASON"); none when it can. Makes the folder and
  /// the file where they are missing.
  std::optional<std::string> keepable();
  /// Stores `value` as a string; why it isn't kept when it isn't (as `keepable` says it).
  std::optional<std::string> write(const SettingKey<std::string>& key, const std::string& value);
  /// Stores `value` as a number; why it isn't kept when it isn't.
  std::optional<std::string> write(const SettingKey<double>& key, double value);
  /// Stores `value` as a boolean; why it isn't kept when it isn't.
  std::optional<std::string> write(const SettingKey<bool>& key, bool value);
  /// Stores `value` as a list of strings; why it isn't kept when it isn't.
  std::optional<std::string> write(const SettingKey<std::vector<std::string>>& key,
                                   const std::vector<std::string>& value);

 private:
  std::optional<std::string> prepare(bool holdsToken);
  std::optional<std::string> synced(bool holdsToken);
  std::unique_ptr<QSettings> store_;
};

/// Every persisted value, as a run starts from them; a fresh one holds the defaults.
struct StoredSettings {
  std::string deviceName = Settings::device.fallback;
  std::string host = Settings::host.fallback;
  double glide = Settings::glide.fallback;      ///< BPM/s
  double confirm = Settings::confirm.fallback;  ///< s
  bool link = Settings::link.fallback;
  std::vector<std::string> osc = Settings::osc.fallback;  ///< "HOST:PORT" texts
  double linkOffsetMs = Settings::linkOffset.fallback;
  double oscOffsetMs = Settings::oscOffset.fallback;
  bool autoResync = Settings::autoResync.fallback;
  bool midi = Settings::midi.fallback;
  std::vector<std::string> midiPorts = Settings::midiPorts.fallback;  ///< JACK port names
  double midiOffsetMs = Settings::midiOffset.fallback;
  double rangeBpm = Settings::range.fallback;                         ///< the octave's lower end
  bool rangeAuto = false;                                             ///< the range found from the music
  double jumpBpm = Settings::jump.fallback;                           ///< 0 = off
  bool barAuto = true;                                                ///< the bar's 1 found from the music
  std::string oscIn = Settings::oscIn.fallback;                       ///< "[ADDR:]PORT"; "" = off
  std::vector<std::string> oscInFrom = Settings::oscInFrom.fallback;  ///< hosts and networks
  std::string web = Settings::web.fallback;                           ///< "[ADDR:]PORT"; "" = off
  std::string webToken = Settings::webToken.fallback;                 ///< "" = none made yet
};

}  // namespace ostinel
