#include "remote/outputs_log.h"

#include "common/number_text.h"

namespace ostinel {

std::string outputStatusLine(const OutputStatus& status) {
  return "/ostinel/status " + status.name + ": " + status.text;
}

std::vector<std::string> OutputsLog::update(const std::vector<OutputStatus>& outputs) {
  std::vector<std::string> lines;
  for (const OutputStatus& o : outputs) {
    Told& told = told_[o.name];
    if (told.state != o.state || told.text != o.text) {
      // An output that starts well says nothing: a healthy start stays quiet.
      if (told.state || o.state != OutputState::ok) lines.push_back(outputStatusLine(o));
      const bool wasBad = told.state == OutputState::failed || told.state == OutputState::silent;
      if (o.state == OutputState::failed)
        lines.push_back(o.name + " " + o.text);
      else if (o.state == OutputState::silent && told.state != OutputState::silent)
        lines.push_back(o.name + " no answer since " + formatFixed(o.counters.silentSec, 0) + " s ago");
      else if (o.state == OutputState::ok && wasBad)
        lines.push_back(o.name + " answering again");
      told.state = o.state;
      told.text = o.text;
    }
    // The first count is told too: whether the session had peers when the run joined it.
    if (o.counters.peers && told.peers != o.counters.peers) {
      lines.push_back(o.name + ": " + peersText(*o.counters.peers));
      told.peers = o.counters.peers;
    }
  }
  return lines;
}

}  // namespace ostinel
