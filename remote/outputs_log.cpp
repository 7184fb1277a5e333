#include "remote/outputs_log.h"

#include "common/number_text.h"

namespace ostinel {

std::vector<std::string> OutputsLog::update(const std::vector<OutputStatus>& outputs) {
  std::vector<std::string> lines;
  for (const OutputStatus& o : outputs) {
    Told& told = told_[o.name];
    if (o.health.failure != told.failure) {
      if (o.health.failure)
        lines.push_back(o.name + " failed: " + *o.health.failure);
      else if (o.health.answering)
        lines.push_back(o.name + " answering again");
      told.failure = o.health.failure;
      told.answering = true;  // silence past the failure's end is told below
    }
    if (told.failure) {
      told.answering = o.health.answering;  // while a failure stands, silence is part of it
    } else if (o.health.answering != told.answering) {
      told.answering = o.health.answering;
      lines.push_back(told.answering ? o.name + " answering again"
                                     : o.name + " no answer since " + formatFixed(o.health.silentSec, 0) + " s ago");
    }
    // The first count is told too: whether the session had peers when the run joined it.
    if (o.peers && told.peers != o.peers) {
      lines.push_back(o.name + ": " + peersText(*o.peers));
      told.peers = o.peers;
    }
  }
  return lines;
}

}  // namespace ostinel
