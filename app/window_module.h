#pragma once
// The window module: the windowed application and the off-screen snapshot, with Qt, the live
// engine and the Arena client. The program loads it only for those modes, so that the offline
// run, --help and --version start without those libraries.

namespace ostinel {

/// File name of the window module (found through the program's library search path).
inline constexpr const char* windowModuleName = "ostinel-window.so";

/// Runs the windowed application with the program's arguments; returns the exit status.
using WindowMain = int (*)(int argc, char** argv);
inline constexpr const char* windowMainSymbol = "ostinel_window_main";

/// Writes the snapshot PNG to `path` (demo values when `demo` is not 0), reporting on standard
/// output and error; returns the exit status.
using SnapshotMain = int (*)(const char* path, int demo);
inline constexpr const char* snapshotMainSymbol = "ostinel_snapshot_main";

}  // namespace ostinel
