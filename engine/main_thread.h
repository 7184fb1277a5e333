#pragma once
// Hand-over of work to the main (UI) thread.

#include <functional>

namespace ostinel {

/// Queues `fn` to run later on the main thread; never runs it inline, never blocks.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual void post(std::function<void()> fn) = 0;
};

}  // namespace ostinel
