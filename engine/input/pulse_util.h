#pragma once
// Owning handles for libpulse objects (internal to the engine).

#include <memory>
#include <string>

#include <pulse/pulseaudio.h>

namespace ostinel::pulse {

struct MainloopFree {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ThreadedMainloopFree {
  // Stops the loop's thread first; must not run on that thread.
  void operator()(pa_threaded_mainloop* m) const {
    pa_threaded_mainloop_stop(m);
    pa_threaded_mainloop_free(m);
  }
};
struct ContextFree {
  // Callbacks are cleared first: disconnecting may report the state change synchronously.
  void operator()(pa_context* c) const {
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct StreamFree {
  void operator()(pa_stream* s) const {
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    if (pa_stream_get_state(s) == PA_STREAM_READY || pa_stream_get_state(s) == PA_STREAM_CREATING) {
      pa_stream_disconnect(s);
    }
    pa_stream_unref(s);
  }
};
struct OperationFree {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};

using Mainloop = std::unique_ptr<pa_mainloop, MainloopFree>;
using ThreadedMainloop = std::unique_ptr<pa_threaded_mainloop, ThreadedMainloopFree>;
using Context = std::unique_ptr<pa_context, ContextFree>;
using Stream = std::unique_ptr<pa_stream, StreamFree>;
using Operation = std::unique_ptr<pa_operation, OperationFree>;

/// A source's name as the input list shows it: its description, or "Input " and its index.
inline std::string shownName(const pa_source_info& info) {
  std::string name = info.description != nullptr ? info.description : "";
  if (name.empty()) name = "Input " + std::to_string(info.index);
  return name;
}

/// The application name the server shows for our connections.
inline constexpr const char* clientName = "Ostinel";

}  // namespace ostinel::pulse
