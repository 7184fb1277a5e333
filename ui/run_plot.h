#pragma once
// The picture of an offline run: tempo over time, the estimates, and the state as a band.

#include <QImage>
#include <QString>

#include <cstddef>

#include "offline/plot_data.h"

namespace ostinel {

/// The picture's layout, in points (two pixels per point).
namespace runplot {
inline constexpr int widthPt = 1200;
inline constexpr int heightPt = 480;
inline constexpr int pixelRatio = 2;
inline constexpr double plotLeftPt = 56;
inline constexpr double plotRightPt = 1176;
inline constexpr double plotTopPt = 60;
inline constexpr double plotBottomPt = 372;
inline constexpr double bandTopPt = 402;
inline constexpr double bandHeightPt = 28;
/// Pixel columns of the plot area: the fewest buckets worth keeping.
inline constexpr std::size_t plotPixels = static_cast<std::size_t>((plotRightPt - plotLeftPt) * pixelRatio);
}  // namespace runplot

/// Draws the run gathered in `data` for the audio file named `fileName` (shown in the title):
/// 1200 × 480 points at two pixels per point, in the window's colours and fonts. Main thread;
/// needs a QGuiApplication, and Brand::loadFonts() beforehand for the brand's fonts.
QImage drawRunPlot(const PlotData& data, const QString& fileName);

}  // namespace ostinel
