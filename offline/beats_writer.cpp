/*
 * Streams each placed beat as one text line through a LineFile, whose state decides whether
 * formatting goes on.
 */
#include "offline/beats_writer.h"

#include <utility>

#include "common/number_text.h"

namespace ostinel {

BeatsWriter::BeatsWriter(std::string path) : file_("beats", std::move(path)) {}

void BeatsWriter::started(double /*rateHz*/, const Follower& /*follower*/) { file_.open(); }

void BeatsWriter::estimated(double /*nowSec*/, double /*foldedBpm*/, double /*conf*/) {}

void BeatsWriter::stepped(double /*nowSec*/, const Follower& /*follower*/) {}

void BeatsWriter::placed(std::span<const PlacedBeat> beats) {
  for (const PlacedBeat& b : beats) {
    if (!file_.writing()) return;
    line_.clear();
    appendFixed(line_, b.timeSec, timeDecimals);
    line_.push_back(' ');
    // Yields a single digit: place 3 gives '3'. A place above 9 would come out as another
    // character.
    line_.push_back(static_cast<char>('0' + b.placeInBar));
    line_.push_back('\n');
    if (!file_.write(line_)) return;
  }
}

std::optional<std::string> BeatsWriter::finish() { return file_.finish(); }

}  // namespace ostinel
