#pragma once
// The window module: the windowed application, the off-screen snapshot and the picture of a
// test run, with Qt, the live engine and the Arena client. The program loads it only for those
// modes, so that the offline run, --help and --version start without those libraries.

#include <cstddef>

namespace ostinel {

class PlotData;

/// File name of the window module (found through the program's library search path).
inline constexpr const char* windowModuleName = "ostinel-window.so";

/// Runs the windowed application with the program's arguments; returns the exit status.
using WindowMain = int (*)(int argc, char** argv);
inline constexpr const char* windowMainSymbol = "ostinel_window_main";

/// Writes the snapshot PNG to `path` (demo values when `demo` is not 0), reporting on standard
/// output and error; returns the exit status.
using SnapshotMain = int (*)(const char* path, int demo);
inline constexpr const char* snapshotMainSymbol = "ostinel_snapshot_main";

/// Draws the run gathered in `data` over the audio file `audioPath` into the PNG at `pngPath`
/// (writeRunPlot); returns the exit status. Main thread, no Qt application yet.
using PlotMain = int (*)(const char* pngPath, const PlotData& data, const char* audioPath);
inline constexpr const char* plotMainSymbol = "ostinel_plot_main";
/// Buckets of the PlotData the picture is drawn from: one per pixel column of its plot area.
inline constexpr std::size_t plotBuckets = 2240;

}  // namespace ostinel
