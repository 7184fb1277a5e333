/*
 * Draws a finished run as an image: title, grid, beat ticks, tempo curves, estimates, state band
 * and legend. drawRunPlot sets up the image and painter and calls the Canvas methods in painting
 * order, so later ones cover earlier ones. Canvas fixes the tempo span and the length once, and
 * its x() and y() turn seconds and BPM into points for everything drawn to scale. The methods
 * share one painter and leave their pen, brush and font behind, so each sets what it needs before
 * drawing.
 */
#include "ui/run_plot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "ui/brand.h"
#include "ui/status_badge.h"

namespace ostinel {
namespace {

using namespace runplot;

constexpr double beatTickPt = 5;      // height of a beat's tick, points
constexpr double oneTickPt = 11;      // height of the 1's tick, points
constexpr double tickWidthPt = 0.75;  // points
constexpr double minTickGapPt = 3;    // closest ticks of one kind shown, points apart

QString text(const std::string& s) { return QString::fromStdString(s); }

// "m:ss", or "h:mm:ss" from an hour on.
QString clock(double sec) {
  // Rounds to the nearest second before splitting, so 59.6 s reads "1:00" and not "0:60"; 3725 s
  // gives "1:02:05".
  const auto total = static_cast<long long>(std::floor(sec + 0.5));
  const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
  const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
  if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss);
  return QStringLiteral("%1:%2").arg(m).arg(ss);
}

// "44.1" or "48": kHz with a decimal only where it is needed.
std::string kilohertz(double hz) {
  std::string k = formatFixed(hz / 1000, 1);
  // 48000 Hz formats as "48.0" and loses its last two characters; 44100 Hz stays "44.1".
  if (k.size() > 2 && k.compare(k.size() - 2, 2, ".0") == 0) k.resize(k.size() - 2);
  return k;
}

// Tempo span of the follower (current, target and the beats it heard), with room above and below.
struct Span {
  double lo, hi;
};

// Starts from the start tempo, so a run without buckets still has a span. A range of 100 to 150
// gets a margin of 6 and becomes 94 to 156. A steady 120 gets the least margin, 4, and is then
// widened about its middle to 110 to 130. The result is at least 20 BPM high, so y() never divides
// by zero.
Span tempoSpan(const PlotData& data) {
  double lo = data.startBpm(), hi = data.startBpm();
  for (const PlotBucket& b : data.buckets()) {
    lo = std::min({lo, b.currentMin, b.target});
    hi = std::max({hi, b.currentMax, b.target});
    // Estimates strong enough to count as a beat belong to the story; weak ones may fall
    // outside and are pinned to the edge.
    if (b.hasEstimate && b.estimateConf >= Follower::confMin) {
      lo = std::min(lo, b.estimateBpm);
      hi = std::max(hi, b.estimateBpm);
    }
  }
  const double margin = std::max(4.0, 0.12 * (hi - lo));
  lo -= margin;
  hi += margin;
  if (hi - lo < 20) {
    const double mid = (lo + hi) / 2;
    lo = mid - 10;
    hi = mid + 10;
  }
  return {lo, hi};
}

// Seconds between vertical gridlines: 30 s, or a longer multiple when they would crowd.
double timeStep(double lengthSec) {
  // Takes the first step that cuts the length into at most 20 parts: 600 s keeps 30 s, 601 s goes
  // to 60 s.
  static constexpr std::array<double, 9> steps = {30, 60, 120, 300, 600, 900, 1800, 3600, 7200};
  for (double s : steps)
    if (lengthSec / s <= 20) return s;
  // Beyond 40 hours the step is rounded up to whole hours: 150000 s gives 10800 s, or three hours.
  return std::ceil(lengthSec / 20 / 3600) * 3600;
}

// Holds references to the painter and the data, so both must outlive it. The length is taken as at
// least one second, which keeps x() from dividing by zero on an empty run.
class Canvas {
 public:
  Canvas(QPainter& p, const PlotData& data)
      : p_(p), data_(data), span_(tempoSpan(data)), length_(std::max(data.lengthSec(), 1.0)) {}

  double x(double sec) const { return plotLeftPt + (plotRightPt - plotLeftPt) * sec / length_; }
  double y(double bpm) const {
    // Image y grows downwards, so the lowest tempo maps to the plot's bottom edge and the highest
    // to its top.
    return plotBottomPt - (plotBottomPt - plotTopPt) * (bpm - span_.lo) / (span_.hi - span_.lo);
  }

  void title(const QString& fileName) {
    p_.setPen(Brand::bone());
    p_.setFont(Brand::display(20));
    const QPointF at(plotLeftPt, 36);
    p_.drawText(at, fileName);
    // The details start 16 points after the file name's end, measured while the name's font is
    // still set.
    const double gap = QFontMetricsF(p_.font()).horizontalAdvance(fileName) + 16;
    const std::string details = clock(data_.lengthSec()).toStdString() + "  ·  " + kilohertz(data_.rateHz()) +
                                " kHz  ·  final " + formatFixed(data_.finalBpm(), 2) + " BPM";
    p_.setPen(Brand::ash());
    p_.setFont(Brand::mono(12));
    p_.drawText(at + QPointF(gap, 0), text(details));
  }

  void grid() {
    p_.setFont(Brand::mono(10));
    const QFontMetricsF fm(p_.font());
    p_.setPen(QPen(Brand::smoke(), 1));
    // Starts at the first multiple of ten inside the span: 94 to 156 gets lines at 100, 110 and so
    // on up to 150.
    for (double bpm = std::ceil(span_.lo / 10) * 10; bpm <= span_.hi; bpm += 10) {
      p_.setPen(QPen(Brand::smoke(), 1));
      p_.drawLine(QPointF(plotLeftPt, y(bpm)), QPointF(plotRightPt, y(bpm)));
      p_.setPen(Brand::ash());
      const QString label = text(formatFixed(bpm, 0));
      p_.drawText(QPointF(plotLeftPt - 8 - fm.horizontalAdvance(label), y(bpm) + fm.capHeight() / 2), label);
    }
    const double step = timeStep(length_);
    // The tiny allowance keeps the last line when its time should equal the length but rounding
    // puts it just above.
    for (double t = 0; t <= length_ + 1e-9; t += step) {
      p_.setPen(QPen(Brand::smoke(), 1));
      p_.drawLine(QPointF(x(t), plotTopPt), QPointF(x(t), plotBottomPt));
      p_.setPen(Brand::ash());
      const QString label = clock(t);
      const double w = fm.horizontalAdvance(label);
      // Centres the label on its line, but lets it reach at most 8 points past either side of the
      // plot, which matters at time 0 and at the end.
      p_.drawText(QPointF(std::clamp(x(t) - w / 2, plotLeftPt - 8, plotRightPt + 8 - w), plotBottomPt + 16), label);
    }
    p_.drawText(QPointF(plotLeftPt - 8 - fm.horizontalAdvance(QStringLiteral("BPM")), plotTopPt - 10),
                QStringLiteral("BPM"));
  }

  // A thin tick up from the time axis at each beat, the 1 of a bar taller; a kind of tick
  // that would crowd closer than minTickGapPt (a long file) is left out rather than smeared.
  void beats() {
    const double width = plotRightPt - plotLeftPt;
    // Judges by average spacing over the whole plot. The width is 1120 points, so up to 373 ticks
    // of a kind are shown and 374 hide that kind. Beats and ones are judged apart, so the ones can
    // stay when the beats go.
    const auto roomy = [&](std::int64_t count) {
      return count > 0 && width / static_cast<double>(count) >= minTickGapPt;
    };
    const bool everyBeat = roomy(data_.beatCount());
    const bool ones = roomy(data_.oneCount());
    const QPen beatPen(withOpacity(Brand::ash(), 0.8), tickWidthPt, Qt::SolidLine, Qt::FlatCap);
    const QPen onePen(Brand::bone(), tickWidthPt, Qt::SolidLine, Qt::FlatCap);
    for (const PlotBucket& b : data_.buckets()) {
      // Ones are counted among the beats, so a short tick is due only when the bucket holds some
      // beat that is not a 1.
      if (everyBeat && b.beats > b.ones) {
        p_.setPen(beatPen);
        p_.drawLine(QPointF(x(b.beatSec), plotBottomPt), QPointF(x(b.beatSec), plotBottomPt - beatTickPt));
      }
      if (ones && b.ones > 0) {
        p_.setPen(onePen);
        p_.drawLine(QPointF(x(b.oneSec), plotBottomPt), QPointF(x(b.oneSec), plotBottomPt - oneTickPt));
      }
    }
  }

  // Draws the target as steps: at a change the line runs level to the bucket's end at the old
  // value, then goes straight up or down to the new one. Buckets that keep the target add no
  // points, and the last level is carried on to the end of the run.
  void target() {
    QPainterPath path(QPointF(x(0), y(data_.startBpm())));
    double last = data_.startBpm();
    for (const PlotBucket& b : data_.buckets()) {
      if (b.target == last) continue;
      path.lineTo(x(b.endSec), y(last));
      path.lineTo(x(b.endSec), y(b.target));
      last = b.target;
    }
    path.lineTo(x(data_.lengthSec()), y(last));
    p_.strokePath(path, QPen(withOpacity(Brand::music(), 0.55), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  }

  void estimates() {
    p_.setPen(Qt::NoPen);
    for (const PlotBucket& b : data_.buckets()) {
      if (!b.hasEstimate) continue;
      // A confidence of 4 gives half opacity and 8 or more gives full; the floor of 0.12 keeps
      // weak estimates visible.
      const double opacity = std::clamp(b.estimateConf / 8, 0.12, 1.0);
      p_.setBrush(withOpacity(Brand::music(), opacity));
      // Keeps the centre one radius inside the plot, so a dot pinned to an edge is still drawn
      // whole and not cut by the clip.
      const double at = std::clamp(y(b.estimateBpm), plotTopPt + 2.2, plotBottomPt - 2.2);
      p_.drawEllipse(QPointF(x(b.estimateSec), at), 2.2, 2.2);
    }
  }

  void current() {
    QPainterPath path(QPointF(x(0), y(data_.startBpm())));
    for (const PlotBucket& b : data_.buckets()) {
      // A thinned bucket shows its whole excursion, so a jump never disappears.
      if (b.currentMax > b.currentMin) {
        path.lineTo(x(b.endSec), y(b.currentMin));
        path.lineTo(x(b.endSec), y(b.currentMax));
      }
      // Ends each bucket at its last tempo, so the next stretch sets out from there and not from
      // the peak.
      path.lineTo(x(b.endSec), y(b.current));
    }
    p_.strokePath(path, QPen(Brand::bone(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }

  void band() {
    const QRectF whole(plotLeftPt, bandTopPt, plotRightPt - plotLeftPt, bandHeightPt);
    p_.fillRect(whole, Brand::smoke());
    struct Run {
      FollowState state;
      double from, to;
    };
    // Neighbouring buckets in the same state are joined into one run first, so each stretch is a
    // single box with room for a single name.
    std::vector<Run> runs;
    for (const PlotBucket& b : data_.buckets()) {
      const FollowState s = b.state();
      if (!runs.empty() && runs.back().state == s) {
        runs.back().to = b.endSec;
      } else {
        runs.push_back({s, b.startSec, b.endSec});
      }
    }
    p_.setFont(Brand::mono(10, 600));
    const QFontMetricsF fm(p_.font());
    for (const Run& r : runs) {
      const QRectF box(QPointF(x(r.from), bandTopPt), QPointF(x(r.to), bandTopPt + bandHeightPt));
      p_.fillRect(box, stateColor(r.state));
      const QString name = text(std::string(rawValue(r.state)));
      // The name is left out unless the box has 12 points to spare, 6 at each side.
      if (fm.horizontalAdvance(name) + 12 <= box.width()) {
        p_.setPen(Brand::ink());
        p_.drawText(box, Qt::AlignCenter, name);
      }
    }
    p_.setFont(Brand::mono(9));
    p_.setPen(Brand::ash());
    const QString label = QStringLiteral("STATE");
    p_.drawText(QPointF(plotLeftPt - 8 - QFontMetricsF(p_.font()).horizontalAdvance(label),
                        bandTopPt + bandHeightPt / 2 + QFontMetricsF(p_.font()).capHeight() / 2),
                label);
  }

  void legend() {
    p_.setFont(Brand::mono(10));
    const QFontMetricsF fm(p_.font());
    const double base = heightPt - 22;
    double at = plotLeftPt;
    // Draws one entry and moves on by its width. The mark is handed the entry's left edge at half
    // the capitals' height, and has 22 points before the name begins. The name's pen is set after
    // the mark is drawn, because the mark changes the pen.
    const auto item = [&](const QString& name, auto&& mark) {
      mark(QPointF(at, base - fm.capHeight() / 2));
      p_.setPen(Brand::ash());
      p_.drawText(QPointF(at + 22, base), name);
      at += 22 + fm.horizontalAdvance(name) + 28;
    };
    item(QStringLiteral("current tempo"), [&](QPointF c) {
      p_.setPen(QPen(Brand::bone(), 1.6));
      p_.drawLine(c, c + QPointF(14, 0));
    });
    item(QStringLiteral("target"), [&](QPointF c) {
      p_.setPen(QPen(withOpacity(Brand::music(), 0.55), 1));
      p_.drawLine(c, c + QPointF(14, 0));
    });
    item(QStringLiteral("estimates (opacity: confidence)"), [&](QPointF c) {
      p_.setPen(Qt::NoPen);
      p_.setBrush(Brand::music());
      p_.drawEllipse(c + QPointF(7, 0), 2.2, 2.2);
    });
    item(QStringLiteral("beats (tall: the 1 of a bar)"), [&](QPointF c) {
      // Comes back down to the text's baseline, so the sample ticks stand on it at the same
      // heights as in the plot.
      const double foot = c.y() + fm.capHeight() / 2;
      p_.setPen(QPen(withOpacity(Brand::ash(), 0.8), tickWidthPt, Qt::SolidLine, Qt::FlatCap));
      p_.drawLine(QPointF(c.x() + 3, foot), QPointF(c.x() + 3, foot - beatTickPt));
      p_.drawLine(QPointF(c.x() + 7, foot), QPointF(c.x() + 7, foot - beatTickPt));
      p_.setPen(QPen(Brand::bone(), tickWidthPt, Qt::SolidLine, Qt::FlatCap));
      p_.drawLine(QPointF(c.x() + 11, foot), QPointF(c.x() + 11, foot - oneTickPt));
    });
  }

 private:
  QPainter& p_;
  const PlotData& data_;
  Span span_;
  double length_;
};

}  // namespace

QImage drawRunPlot(const PlotData& data, const QString& fileName) {
  QImage image(widthPt * pixelRatio, heightPt * pixelRatio, QImage::Format_RGB32);
  // Set before the painter is made, so that all drawing is in points: 1200 by 480 points cover
  // 2400 by 960 pixels.
  image.setDevicePixelRatio(pixelRatio);
  image.fill(Brand::ink());
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  Canvas canvas(p, data);
  canvas.title(fileName);
  canvas.grid();
  p.save();
  // Keeps curves and their round ends from spilling into the labels and the band. The save and
  // restore around it lift the clip again, since the band and the legend lie below the plot.
  p.setClipRect(QRectF(QPointF(plotLeftPt, plotTopPt), QPointF(plotRightPt, plotBottomPt)));
  canvas.beats();
  canvas.target();
  canvas.estimates();
  canvas.current();
  p.restore();
  // Comes after the restore, which would otherwise turn antialiasing back on. Without smoothing,
  // the boxes of neighbouring states meet on whole pixels, with no blended seam.
  p.setRenderHint(QPainter::Antialiasing, false);
  canvas.band();
  p.setRenderHint(QPainter::Antialiasing);
  canvas.legend();
  // Painting ends before the image is handed back, so no painter is still at work on it.
  p.end();
  return image;
}

}  // namespace ostinel
