/*
 * Lists the PulseAudio server's sources over a connection made for one call and closed on return.
 * The caller's thread turns the main loop by hand, first until the context is ready and then until
 * `onSource` marks the listing done, with one deadline over both. A failure or a timeout gives an
 * empty list, so a caller cannot tell it from a server without sources.
 */
#include "engine/input_device.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/pulse_util.h"

namespace ostinel {

namespace {

// The whole listing, connection included, must end within this time.
constexpr auto listingDeadline = std::chrono::seconds(2);

struct Listing {
  std::vector<InputDevice> devices;
  bool done = false;
  bool failed = false;
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* listing = static_cast<Listing*>(userdata);
  if (eol != 0) {
    // A negative `eol` is an error: the entries gathered so far are then discarded, not returned
    // as a shorter list.
    listing->failed = eol < 0;
    listing->done = true;
    return;
  }
  if (info == nullptr || info->sample_spec.channels < 1) return;
  std::string name = info->description != nullptr ? info->description : "";
  if (name.empty()) name = "Input " + std::to_string(info->index);
  listing->devices.push_back(InputDevice{info->index, std::move(name)});
}

// Runs one iteration of `loop`, waiting at most until `deadline`; false when the loop cannot go on.
bool iterate(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  // Keeps a negative timeout, which would mean waiting without limit, from reaching
  // `pa_mainloop_prepare`.
  if (left.count() <= 0) return false;
  if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0) return false;
  if (pa_mainloop_poll(loop) < 0) return false;
  return pa_mainloop_dispatch(loop) >= 0;
}

}  // namespace

std::vector<InputDevice> inputDevices() {
  const auto deadline = std::chrono::steady_clock::now() + listingDeadline;
  pulse::Mainloop loop(pa_mainloop_new());
  if (!loop) return {};
  // Must be destroyed before the loop it works through, which the order of declaration ensures.
  pulse::Context context(pa_context_new(pa_mainloop_get_api(loop.get()), pulse::clientName));
  if (!context) return {};
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return {};

  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context.get());
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return {};
    if (!iterate(loop.get(), deadline)) return {};
  }

  Listing listing;
  pulse::Operation op(pa_context_get_source_info_list(context.get(), onSource, &listing));
  if (!op) return {};
  while (!listing.done) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get()))) return {};
    if (!iterate(loop.get(), deadline)) {
      // Pending callbacks must not reach `listing` after we return.
      pa_operation_cancel(op.get());
      return {};
    }
  }
  if (listing.failed) return {};
  // Moved explicitly, since a member of a local would otherwise be copied into the result.
  return std::move(listing.devices);
}

}  // namespace ostinel
