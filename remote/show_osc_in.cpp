/*
 * Opens OSC input from the settings' texts and routes each command either to the engine or, for a
 * start or stop while always listening, to a rate-limited log line. Dropped packets are reported
 * separately: the input keeps running totals, and each report tells what was added since the one
 * before. Callers drive the reports by calling report with the current time.
 */
#include "remote/show_osc_in.h"

#include <numeric>
#include <utility>
#include <variant>

#include "common/clock.h"
#include "common/command_table.h"
#include "common/ip_network.h"
#include "common/osc_in_address.h"
#include "common/printable_text.h"
#include "engine/input/osc_command_input.h"

namespace ostinel {

namespace {

// A command this mode has no use for (it always listens), as the sender wrote it.
std::optional<std::string> unusedHere(const Command& c) {
  if (c.kind != CommandKind::start && c.kind != CommandKind::stop) return std::nullopt;
  return std::string(commandRow(c.kind).oscAddress);
}

}  // namespace

std::string oscInDroppedMessage(const OscDropCounts& lastMinute) {
  const std::uint64_t total = std::accumulate(lastMinute.begin(), lastMinute.end(), std::uint64_t{0});
  return "OSC in dropped " + std::to_string(total) + (total == 1 ? " packet" : " packets") +
         " in the last minute: " + oscDropsText(lastMinute);
}

// The first call is told at once and opens a 60 s pause. Told at 10 s, calls at 20 and 30 s are
// only counted; one at 75 s is told with "and 2 more", and the next pause runs to 135 s.
std::optional<std::string> IgnoredCommandLines::take(const std::string& what, const std::string& from, double nowSec) {
  if (nextSec_ && nowSec < *nextSec_) {
    ++untold_;
    return std::nullopt;
  }
  std::string line = "OSC in: " + what + " from " + from + " ignored: --listen always listens";
  if (untold_ > 0) line += " (and " + std::to_string(untold_) + " more since the last such line)";
  untold_ = 0;
  nextSec_ = nowSec + oscInReportEverySec;
  return line;
}

ShowOscIn::ShowOscIn(std::ostream& err, double nowSec) : err_(err), nextReportSec_(nowSec + oscInReportEverySec) {}

ShowOscIn::~ShowOscIn() = default;

ShowOscIn::Opened ShowOscIn::open(const std::string& address, const std::vector<std::string>& from,
                                  std::shared_ptr<MainThread> main, EngineControl& engine, bool alwaysListening,
                                  std::ostream& err, double nowSec) {
  Opened out;
  if (address.empty()) return out;
  const std::optional<OscInAddress> at = parseOscInAddress(address);
  if (!at) {
    out.error = "OSC in: \"" + printableText(address) + "\" is not " + listenAddressForm;
    return out;
  }
  const IpNetworks senders = parseIpNetworks(from);
  // One bad entry refuses the whole list, and the error names the first; the run doesn't start
  // with part of its senders.
  if (!senders.invalid.empty()) {
    out.error = "OSC in: the sender \"" + printableText(senders.invalid.front()) +
                "\" is no host address or network (ADDR/BITS)";
    return out;
  }
  std::unique_ptr<ShowOscIn> self(new ShowOscIn(err, nowSec));
  std::ostream* errOut = &err;
  // Points into the heap object, so moving `self` into `out.input` leaves it valid for the
  // callback.
  IgnoredCommandLines* ignored = &self->ignored_;
  auto opened = OscCommandInput::open(OscInOptions{*at, senders.valid}, std::move(main),
                                      [&engine, alwaysListening, errOut, ignored](Command c) {
                                        if (const auto unused = alwaysListening ? unusedHere(c) : std::nullopt) {
                                          // Reads the clock afresh, as `nowSec` is the time of
                                          // opening and the callback runs long after it.
                                          if (auto line = ignored->take(*unused, c.from, SteadyClock().nowSec()))
                                            *errOut << *line << '\n' << std::flush;
                                          return;
                                        }
                                        engine.command(c);
                                      });
  if (auto* error = std::get_if<std::string>(&opened)) {
    out.error = std::move(*error);
    return out;
  }
  self->input_ = std::move(std::get<std::unique_ptr<OscCommandInput>>(opened));
  out.input = std::move(self);
  return out;
}

void ShowOscIn::report(double nowSec) {
  // Due times stay on a 60 s grid however late the call: due at 60 and called at 185, the next is
  // 240, and a single report covers the whole gap.
  if (nowSec < nextReportSec_) return;
  while (nextReportSec_ <= nowSec) nextReportSec_ += oscInReportEverySec;
  reportNow();
}

void ShowOscIn::reportNow() {
  const OscDropCounts now = input_->dropped();
  OscDropCounts lastMinute{};
  bool any = false;
  for (std::size_t k = 0; k < oscDropKinds; ++k) {
    // Totals minus those already told: 5 now and 3 told gives 2. Saving `now` afterwards keeps a
    // drop from being told twice, also when reportNow is called between two due times.
    lastMinute[k] = now[k] - told_[k];
    any = any || lastMinute[k] != 0;
  }
  told_ = now;
  if (any) err_ << oscInDroppedMessage(lastMinute) << '\n' << std::flush;
}

}  // namespace ostinel
