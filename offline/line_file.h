#pragma once
// A text file an offline run writes line by line as it goes, with its first failure kept.
//
// Threads: single-threaded, like the run that writes it.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostinel {

/// The file at `path`, opened on `open`; a failure is told once, as "can't write the WHAT PATH: REASON".
class LineFile {
 public:
  /// `what` names the file's contents in the failure ("beats", "events"); `path` is used unchanged.
  LineFile(std::string what, std::string path);

  /// Creates or empties the file.
  void open();
  /// Whether lines still go to the file (opened, nothing failed yet).
  bool writing() const { return file_ && !error_; }
  /// Writes `text` as it is; false (and the failure kept) when it could not.
  bool write(std::string_view text);
  /// Closes the file: none when everything written reached it (or it never opened), otherwise the
  /// first failure.
  std::optional<std::string> finish();

 private:
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void fail(int error);

  std::string what_;
  std::string path_;
  std::unique_ptr<std::FILE, Close> file_;
  std::optional<std::string> error_;  // the first failure; later writes are skipped
};

}  // namespace ostinel
