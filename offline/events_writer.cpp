/*
 * Turns section events into text lines handed to a LineFile: `started` opens it, `turned` appends,
 * and `finish` reports the first failure.
 */
#include "offline/events_writer.h"

#include <utility>

#include "common/number_text.h"

namespace ostinel {

EventsWriter::EventsWriter(std::string path) : file_("events", std::move(path)) {}

void EventsWriter::started(double /*rateHz*/, const Follower& /*follower*/) { file_.open(); }

void EventsWriter::turned(std::span<const SectionEvent> events) {
  for (const SectionEvent& e : events) {
    // Covers a failed open too, so nothing is formatted for a file that takes no lines.
    if (!file_.writing()) return;
    std::string line;
    appendFixed(line, e.timeSec, timeDecimals);
    line.append(" ").append(sectionName(e.kind)).append(" ").append(std::to_string(e.bar)).append("\n");
    if (!file_.write(line)) return;
  }
}

std::optional<std::string> EventsWriter::finish() { return file_.finish(); }

}  // namespace ostinel
