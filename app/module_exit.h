#pragma once
// The status a module's mode ends with, handed back so that a worker still inside a network call
// can't crash or hang the process's exit.
//
// Threads: the module's main thread, once its mode has ended.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/worker_threads.h"

namespace ostinel {

/// How long a mode's end waits for workers left in a network call (each has a 5 s bound).
inline constexpr std::chrono::milliseconds strayGraceMs{100};

/// Returns `status` when no worker runs any more; otherwise ends the process with it at once,
/// past the exit handlers that would pull the libraries away under the workers (everything the
/// program writes is flushed first).
inline int moduleExit(int status) {
  if (WorkerThreads::waitForStrays(strayGraceMs)) return status;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace ostinel
