#pragma once
// An engine stand-in for the tests of its controls (the window, the page): records the calls and
// commands, publishes what the test says.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_control.h"

namespace ostinel::test {

class FakeEngine final : public EngineControl {
 public:
  const PublishedState& published() const override { return state; }
  void setObserver(std::function<void()> fn) override { observer = std::move(fn); }
  void start(StartRequest request) override {
    starts.push_back(std::move(request));
    // Like the engine: a start clears the last error at once.
    if (state.error) {
      state.error.reset();
      notify();
    }
  }
  void stop() override { ++stops; }
  void resync() override { ++resyncs; }
  void command(const Command& command) override { commands.push_back(command); }
  void setStartSource(std::function<StartRequest()> source) override { startSource = std::move(source); }

  /// Publishes `s` as the engine would (on the main thread, then the observer).
  void publish(PublishedState s) {
    state = std::move(s);
    notify();
  }
  void notify() {
    if (observer) observer();
  }

  PublishedState state;
  std::function<void()> observer;
  std::vector<StartRequest> starts;
  int stops = 0;
  int resyncs = 0;
  std::vector<Command> commands;
  std::function<StartRequest()> startSource;
};

}  // namespace ostinel::test
