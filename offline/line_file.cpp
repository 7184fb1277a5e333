/*
 * Wraps a C stdio stream so that one stored error, set by whichever of open, write or close fails
 * first, stops later writes and is returned by `finish`.
 */
#include "offline/line_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace ostinel {

LineFile::LineFile(std::string what, std::string path) : what_(std::move(what)), path_(std::move(path)) {}

void LineFile::fail(int error) {
  if (!error_) error_ = "can't write the " + what_ + " " + path_ + ": " + std::strerror(error);
}

void LineFile::open() {
  errno = 0;
  file_.reset(std::fopen(path_.c_str(), "w"));
  if (!file_) fail(errno);
}

bool LineFile::write(std::string_view text) {
  if (!writing()) return false;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_.get()) == text.size()) return true;
  fail(errno);
  return false;
}

std::optional<std::string> LineFile::finish() {
  // `release` gives up ownership first, so the deleter can't close the stream a second time.
  if (file_) {
    errno = 0;
    // A full disk often shows only when the buffer is flushed.
    if (std::fclose(file_.release()) != 0) fail(errno);
  }
  return error_;
}

}  // namespace ostinel
