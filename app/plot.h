#pragma once
// The picture of an offline run written off screen into a PNG file (no display needed).

#include <iosfwd>
#include <string>

namespace ostinel {

class PlotData;

/// Draws `data`, gathered from the run over `audioPath`, into the PNG at `pngPath` (used
/// unchanged). Chooses Qt's offscreen platform itself: call before any Qt application exists.
/// Prints nothing on success; returns 0, or 1 after one line on `err` when the file could not
/// be written.
int writeRunPlot(const std::string& pngPath, const PlotData& data, const std::string& audioPath, std::ostream& err);

}  // namespace ostinel
