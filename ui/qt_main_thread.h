#pragma once
// The engine's hand-over to Qt's main thread.

#include "engine/main_thread.h"

namespace ostinel {

/// Queues each function onto the Qt application's thread (a queued call on the application object).
/// Callable from any thread; functions posted when no application is open are dropped.
class QtMainThread final : public MainThread {
 public:
  void post(std::function<void()> fn) override;
};

/// Opens the hand-over for the life of the QApplication it is declared after; closing it before
/// the application goes means a late worker can never post into a dying application.
class QtMainThreadScope {
 public:
  QtMainThreadScope();
  ~QtMainThreadScope();
  QtMainThreadScope(const QtMainThreadScope&) = delete;
  QtMainThreadScope& operator=(const QtMainThreadScope&) = delete;
};

/// Keeps Qt's own debug and warning chatter off the terminal (the program's output is its own);
/// critical and fatal messages still go to standard error. When no platform plugin can open a
/// window, prints the one line of `noPlatformMessage` and ends the process with status 1.
void keepQtQuiet();

}  // namespace ostinel
