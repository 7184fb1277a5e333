#pragma once
// Commands from a control's own thread (OSC in, the remote page) to the main thread: a bounded
// queue drained by one posted job at a time, closed when the control goes so that nothing reaches
// a callback whose owner is gone.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "common/command.h"
#include "engine/main_thread.h"

namespace ostinel {

/// Commands waiting for the main thread at most, per control; more in the meantime are dropped.
inline constexpr std::size_t maxCommandsWaiting = 64;

/// The queue between one control's thread and the main thread.
class CommandHandOver {
 public:
  /// Each command pushed reaches `onCommand` on `main`'s thread, in order, until `close`.
  CommandHandOver(std::shared_ptr<MainThread> main, std::function<void(Command)> onCommand);
  /// Closes.
  ~CommandHandOver();
  CommandHandOver(const CommandHandOver&) = delete;
  CommandHandOver& operator=(const CommandHandOver&) = delete;

  /// Queues `command`; false (and dropped) when `maxCommandsWaiting` already wait. Any thread.
  bool push(Command command);
  /// Nothing more reaches the callback; waiting commands are forgotten. Any thread.
  void close();

 private:
  struct Shared;  // kept alive by the posted drain too
  std::shared_ptr<MainThread> main_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace ostinel
