#pragma once
// The headless mode: the live engine without a window, driven by a plain loop, logging to
// standard output, stopped by SIGINT, SIGTERM or SIGHUP.
//
// Threads: `runListen` on the main thread; its log is written by a thread of its own, so a
// standard output or error nobody reads never holds the run.

#include <iosfwd>

#include "app/listen_config.h"
#include "remote/page_token.h"

namespace ostinel {

/// What --listen says when its settings send the tempo nowhere.
inline constexpr const char* noOutputUsage =
    "--listen has nothing to send the tempo to: give Arena's --host, or --link, --osc, --midi or --web";

/// Listens with `config` until SIGINT, SIGTERM or SIGHUP, the log on the descriptor `outFd`,
/// problems on `errFd`; a new page token is kept through `store`. Returns 0 after a stop by signal,
/// 2 when the settings name no output at all (`noOutputUsage`) or --qr has no page to show, 1 when listening can't
/// start, the run breaks or the log can't be written (a full disk, a reader gone: SIGPIPE is ignored). Call it on the
/// main thread before any other thread exists. A second signal, or a stop that takes longer than about a second (a
/// network call that hangs, a log nobody reads), ends the process at once.
int runListen(const ListenConfig& config, const WebTokenStore& store, int outFd, int errFd);

/// Prints the inputs (`inputListText`) to `out` and returns 0; 1 with a reason on `err` when no
/// sound server answers.
int listDevices(std::ostream& out, std::ostream& err);

}  // namespace ostinel
