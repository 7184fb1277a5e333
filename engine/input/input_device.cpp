/*
 * Connects to the PulseAudio server for one listing and returns its sources as plain values.
 * `inputDetails` turns a main loop by hand on the calling thread: first until the context is
 * ready, then until the server info has arrived, then until the source list is complete, all under
 * one deadline. The callbacks run inside `iterate` on that same thread and write into locals of
 * `inputDetails`, so no lock is needed. `inputDevices` drops the details and turns a failure into
 * an empty list.
 */
#include "engine/input/input_device.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/input/pulse_util.h"

namespace ostinel {

namespace {

// The whole listing, connection included, must end within this time.
constexpr auto listingDeadline = std::chrono::seconds(2);

struct Listing {
  std::vector<InputInfo> inputs;
  std::vector<std::string> serverNames;  // the server's own name of each input, to find the default
  bool done = false;
  bool failed = false;
};

struct DefaultSource {
  std::string name;
  bool done = false;
};

void onServer(pa_context*, const pa_server_info* info, void* userdata) {
  auto* source = static_cast<DefaultSource*>(userdata);
  if (info != nullptr && info->default_source_name != nullptr) source->name = info->default_source_name;
  source->done = true;
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* listing = static_cast<Listing*>(userdata);
  if (eol != 0) {
    // A positive `eol` is the normal end of the list, a negative one an error. Both are the last
    // call, so both end the wait.
    listing->failed = eol < 0;
    listing->done = true;
    return;
  }
  if (info == nullptr || info->sample_spec.channels < 1) return;
  std::string name = info->description != nullptr ? info->description : "";
  // A source with index 4 and no description is shown as "Input 4".
  if (name.empty()) name = "Input " + std::to_string(info->index);
  InputInfo input;
  input.device = InputDevice{info->index, std::move(name)};
  input.rateHz = info->sample_spec.rate;
  input.channels = info->sample_spec.channels;
  input.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
  listing->inputs.push_back(std::move(input));
  // Pushed for each input kept, even when empty, so that one index means the same input in both
  // vectors.
  listing->serverNames.emplace_back(info->name != nullptr ? info->name : "");
}

// Runs one iteration of `loop`, waiting at most until `deadline`; false when the loop cannot go on.
bool iterate(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  // A negative timeout would make the poll wait without limit, so a passed deadline must stop
  // here. The upper end is at most 2,000,000 microseconds, which fits the int below.
  if (left.count() <= 0) return false;
  if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0) return false;
  if (pa_mainloop_poll(loop) < 0) return false;
  return pa_mainloop_dispatch(loop) >= 0;
}

}  // namespace

std::vector<InputDevice> inputDevices() {
  std::vector<InputDevice> devices;
  if (auto inputs = inputDetails()) {
    for (InputInfo& input : *inputs) devices.push_back(std::move(input.device));
  }
  return devices;
}

std::optional<std::vector<InputInfo>> inputDetails() {
  const auto deadline = std::chrono::steady_clock::now() + listingDeadline;
  pulse::Mainloop loop(pa_mainloop_new());
  if (!loop) return std::nullopt;
  // Declared after the loop and so destroyed before it, since the context works through the loop's
  // API.
  pulse::Context context(pa_context_new(pa_mainloop_get_api(loop.get()), pulse::clientName));
  if (!context) return std::nullopt;
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return std::nullopt;

  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context.get());
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return std::nullopt;
    if (!iterate(loop.get(), deadline)) return std::nullopt;
  }

  // Runs `op` to its end; false (and the operation cancelled, so that its callback never reaches
  // our locals) when the server goes or the deadline passes.
  auto finish = [&](pa_operation* raw, const bool& done) {
    pulse::Operation op(raw);
    if (!op) return false;
    // `done` refers to the flag in the callback's own struct; it changes during `iterate`.
    while (!done) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get())) || !iterate(loop.get(), deadline)) {
        pa_operation_cancel(op.get());
        return false;
      }
    }
    return true;
  };

  DefaultSource defaultSource;
  if (!finish(pa_context_get_server_info(context.get(), onServer, &defaultSource), defaultSource.done)) {
    return std::nullopt;
  }
  Listing listing;
  if (!finish(pa_context_get_source_info_list(context.get(), onSource, &listing), listing.done)) return std::nullopt;
  if (listing.failed) return std::nullopt;
  for (std::size_t i = 0; i < listing.inputs.size(); ++i) {
    // With no default known the name is empty, and the first test keeps a source without a server
    // name from matching it.
    listing.inputs[i].isDefault = !defaultSource.name.empty() && listing.serverNames[i] == defaultSource.name;
  }
  // A member of a local is not moved on return by itself, so without the move the vector would be
  // copied.
  return std::move(listing.inputs);
}

}  // namespace ostinel
