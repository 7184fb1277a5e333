/*
 * Implements the record that the server thread and the test's threads share: methods ending in
 * Locked expect the caller to hold the mutex, while compositionText() and recordFrame() take it
 * themselves.
 */
#include "tools/arena_double/double_state.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "tools/arena_double/composition.h"

namespace ostinel::arena_double {

double steadyNowSec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void DoubleState::log(const std::string& line) const {
  if (!logging) return;
  std::fprintf(stderr, "arena_double: %s\n", line.c_str());
  std::fflush(stderr);
}

std::string DoubleState::compositionLocked() const { return raw ? *raw : compositionJson(tempo); }

std::string DoubleState::compositionText() const {
  std::lock_guard lock(mutex);
  return compositionLocked();
}

void DoubleState::recordFrame(DoubleFrame f) {
  f.atSec = steadyNowSec();
  std::lock_guard lock(mutex);
  frames.push_back(std::move(f));
}

void DoubleState::setFaultLocked(ArenaDouble::Fault f) {
  fault = f;
  if (f == ArenaDouble::Fault::stall) return;
  // The list is emptied before the releases run, so each is called once. They run under the mutex
  // and therefore must not take it.
  for (const auto& release : std::exchange(stalled, {})) release();
}

}  // namespace ostinel::arena_double
