#pragma once
// The window drawn off screen into a PNG file (no display needed).

#include <iosfwd>
#include <string>

namespace ostinel {

/// Pixels per point of the snapshot: the window at its own size, as a screen at a scale of 1 shows it.
inline constexpr int snapshotPixelsPerPoint = 1;

/// Draws the main window at snapshotPixelsPerPoint into the PNG at `path` (used unchanged), with
/// the demo values when `demo`, and prints "snapshot: PATH (W, H)" on `out` (W, H in points).
/// Chooses Qt's offscreen platform itself: call before any Qt application exists.
/// Returns 0, or 1 after one line on `err` when the file could not be written.
int snapshot(const std::string& path, bool demo, std::ostream& out, std::ostream& err);

}  // namespace ostinel
