/*
 * Streams placed beats to a text file and remembers the first failure. started opens the file,
 * placed appends to it and finish closes it and returns that failure; after an error placed writes
 * nothing more.
 */
#include "offline/beats_writer.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/number_text.h"

namespace ostinel {

BeatsWriter::BeatsWriter(std::string path) : path_(std::move(path)) {}

void BeatsWriter::fail(int error) {
  if (!error_) error_ = "can't write the beats " + path_ + ": " + std::strerror(error);
}

void BeatsWriter::started(double /*rateHz*/, const Follower& /*follower*/) {
  // Cleared so that the reason reported cannot be left over from an earlier call.
  errno = 0;
  file_.reset(std::fopen(path_.c_str(), "w"));
  if (!file_) fail(errno);
}

void BeatsWriter::estimated(double /*nowSec*/, double /*foldedBpm*/, double /*conf*/) {}

void BeatsWriter::stepped(double /*nowSec*/, const Follower& /*follower*/) {}

void BeatsWriter::placed(std::span<const PlacedBeat> beats) {
  if (!file_ || error_) return;
  for (const PlacedBeat& b : beats) {
    line_.clear();
    // A beat at 12.5 s in place 2 becomes "12.500 2"; the place must be a single digit.
    appendFixed(line_, b.timeSec, timeDecimals);
    line_.push_back(' ');
    line_.push_back(static_cast<char>('0' + b.placeInBar));
    line_.push_back('\n');
    errno = 0;
    if (std::fwrite(line_.data(), 1, line_.size(), file_.get()) != line_.size()) {
      fail(errno);
      return;
    }
  }
}

std::optional<std::string> BeatsWriter::finish() {
  // release() gives up ownership before the close, so the deleter cannot close the file a second
  // time.
  if (file_) {
    errno = 0;
    // A full disk often shows only when the buffer is flushed.
    if (std::fclose(file_.release()) != 0) fail(errno);
  }
  return error_;
}

}  // namespace ostinel
