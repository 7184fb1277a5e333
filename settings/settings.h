#pragma once
// The user's persisted settings: the store of the table of options' rows. Qt Core only
// (QSettings), so that a program without a window reads the same settings.
//
// Threads: one thread at a time per store.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/options.h"

class QSettings;

namespace ostinel {

/// The program's settings store (QSettings, organisation and application "ostinel"); each write is
/// on disk when it returns. Its folder is made 0700 and its file 0600 from their first byte (it
/// holds the remote page's token); a folder it did not make keeps its modes. One thread at a time.
class Settings {
 public:
  static constexpr const char* organisation = "ostinel";
  static constexpr const char* application = "ostinel";

  /// Longest host text: a 253-character name and ":65535".
  static constexpr int hostMaxLength = 253 + 6;

  Settings();
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  /// Every setting at once: each row's stored value, or its default where there is none or the
  /// row can't take it (a number out of its range, a switch that is neither true nor false).
  StoredSettings readAll() const;
  /// One line for each stored entry that is not used, naming it and the file: a key no row has,
  /// or a value its row can't take (whose default is then used). Empty when all is well.
  std::vector<std::string> problems() const;

  /// The file the settings are kept in.
  std::string fileName() const;
  /// Why nothing can be kept ("can't write FILE: REASON"); none when it can. Makes the folder and
  /// the file where they are missing.
  std::optional<std::string> keepable();
  /// Stores `row`'s value from `from` (a row without key stores nothing); why it isn't kept when
  /// it isn't (as `keepable` says it).
  std::optional<std::string> write(const Option& row, const StoredSettings& from);

 private:
  std::optional<std::string> prepare(bool holdsToken);
  std::optional<std::string> synced(bool holdsToken);
  std::unique_ptr<QSettings> store_;
};

}  // namespace ostinel
