#include "offline/events_writer.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/number_text.h"

namespace ostinel {

EventsWriter::EventsWriter(std::string path) : path_(std::move(path)) {}

void EventsWriter::fail(int error) {
  if (!error_) error_ = "can't write the events " + path_ + ": " + std::strerror(error);
}

void EventsWriter::started(double /*rateHz*/, const Follower& /*follower*/) {
  errno = 0;
  file_.reset(std::fopen(path_.c_str(), "w"));
  if (!file_) fail(errno);
}

void EventsWriter::turned(std::span<const SectionEvent> events) {
  if (!file_ || error_) return;
  for (const SectionEvent& e : events) {
    std::string line;
    appendFixed(line, e.timeSec, timeDecimals);
    line.append(" ").append(sectionName(e.kind)).append(" ").append(std::to_string(e.bar)).append("\n");
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size()) {
      fail(errno);
      return;
    }
  }
}

std::optional<std::string> EventsWriter::finish() {
  if (file_) {
    errno = 0;
    if (std::fclose(file_.release()) != 0) fail(errno);
  }
  return error_;
}

}  // namespace ostinel
