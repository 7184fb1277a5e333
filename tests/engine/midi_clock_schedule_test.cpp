// The MIDI clock's plan, period by period: spacing, phase on the grid, Start, resync and Stop.

#include "engine/outputs/midi_clock_schedule.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace ostinel {
namespace {

constexpr double rateHz = 48000;

// A message at its frame since the server began.
struct Heard {
  std::int64_t frame;
  MidiClockMessage message;
};

// Runs periods through a schedule; frame 0 is at `originSec` on the engine's clock.
struct Driver {
  MidiClockSchedule schedule;
  std::uint32_t periodFrames = 256;
  double latencyFrames = 0;
  double originSec = 100;
  double jitterSec = 0;                // the server's time as read wobbles by up to this
  double lateSec = 0;                  // and every 37th period it is read this late
  double serverRateHz = rateHz;        // frames a second of the engine's clock
  std::function<double(double)> told;  // what the server tells of a cycle's time, given the true one
  std::int64_t frame = 0;
  std::vector<Heard> events;
  std::mt19937 random{7};

  Driver(double offsetSec) : schedule(offsetSec) {}

  double secOf(double f) const { return originSec + f / serverRateHz; }
  // Runs until `untilSec`, the plan and resync given by the period's time.
  void run(double untilSec, const std::function<MidiClockPlan(double)>& plan, const MidiResync& resync = {}) {
    std::uniform_real_distribution<double> wobble(-jitterSec, jitterSec);
    std::array<MidiClockEvent, 64> out{};
    while (secOf(static_cast<double>(frame)) < untilSec) {
      const double sec =
          secOf(static_cast<double>(frame)) + wobble(random) + (frame / periodFrames % 37 == 36 ? lateSec : 0);
      const MidiPeriod period{frame, periodFrames, told ? told(sec) : sec, rateHz, latencyFrames};
      const std::size_t n = schedule.plan(period, plan(period.firstSec), resync, out);
      for (std::size_t i = 0; i < n; ++i) events.push_back({frame + out[i].frame, out[i].message});
      frame += periodFrames;
    }
  }
  std::vector<std::int64_t> framesOf(MidiClockMessage m, std::int64_t from = 0) const {
    std::vector<std::int64_t> f;
    for (const Heard& e : events)
      if (e.message == m && e.frame >= from) f.push_back(e.frame);
    return f;
  }
};

// A grid at `bpm` whose 1s fall on `oneSec` plus whole bars, as the tick would offer it at `nowSec`.
MidiClockPlan gridAt(double nowSec, double bpm, double oneSec, bool onBeat = true) {
  const double period = 60 / bpm;
  const double beats = std::floor((nowSec - 0.05 - oneSec) / period);  // the latest beat heard a little earlier
  const long place = ((static_cast<long>(beats) % 4) + 4) % 4;
  return {.bpm = bpm,
          .onBeat = onBeat,
          .lastBeatSec = heardAt(oneSec + beats * period),
          .periodSec = period,
          .placeInBar = static_cast<int>(place) + 1};
}

// The frame a beat heard at `heardSec` should be written at.
double frameFor(const Driver& d, double heardSec, double offsetSec) {
  return (heardSec - offsetSec - d.originSec) * d.serverRateHz - d.latencyFrames;
}

TEST(MidiClockSchedule, ClocksGoEvenlyOnTheGridWithStartOnTheOne) {
  const struct {
    double bpm;
    double offsetSec;
    double latencyFrames;
    std::uint32_t periodFrames;
    double oneSec;  // a 1 of the grid
    double jitterSec;
    double serverPpm;  // how much faster the server's frames run than the engine's clock
    double lateSec = 0;
  } cases[] = {
      {120, 0, 0, 256, 100.3, 0, 0},             // 1000 frames a clock
      {128, 0.010, 512, 256, 100.3137, 0, 0},    // 937.5 frames: 937 and 938
      {174, -0.020, 100, 64, 101.0001, 0, 0},    // 689.66 frames, short periods, a late offset
      {60, 0.2, 2048, 1024, 99.0, 0, 0},         // a long period; the 1 before the start
      {128, 0.003, 256, 256, 100.25, 20e-6, 0},  // the server's time wobbles by a frame
      {120, 0, 0, 256, 104.9, 20e-6, 500},       // the server runs fast: 1000.5 frames a clock
      {120, 0, 0, 256, 104.9, 0, -460},          // or slow: 999.54
      {120, 0, 0, 256, 100.3, 20e-6, 0, 0.02},   // a cycle now and then read 20 ms late moves nothing
      {128, 0, 0, 256, 100.3, 20e-6, 300, 0.04},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpm << " BPM, period " << c.periodFrames);
    Driver d(c.offsetSec);
    d.periodFrames = c.periodFrames;
    d.latencyFrames = c.latencyFrames;
    d.jitterSec = c.jitterSec;
    d.lateSec = c.lateSec;
    d.serverRateHz = rateHz * (1 + c.serverPpm * 1e-6);
    d.run(112, [&](double now) { return gridAt(now, c.bpm, c.oneSec); });

    const double spacing = 60 / c.bpm / 24 * d.serverRateHz;
    const auto starts = d.framesOf(MidiClockMessage::start);
    ASSERT_EQ(starts.size(), 1u);
    // The first 1 that could still be written after the first period.
    const double barFrames = 4 * 60 / c.bpm * d.serverRateHz;
    double one = frameFor(d, c.oneSec, c.offsetSec);
    while (one >= c.periodFrames + barFrames) one -= barFrames;
    while (one < c.periodFrames) one += barFrames;
    const double wobbleFrames = c.jitterSec * rateHz;  // the Start is placed through the wobble
    // With a wobble the server's rate is measured a little off: the phase drifts within the dead band;
    // until the rate is measured, the bends hold the drift of the nominal rate a little further out.
    const double deadbandFrames = MidiClockSchedule::deadbandSec * rateHz;
    const double driftFrames = (c.jitterSec > 0 || c.serverPpm != 0 ? deadbandFrames : 0) +
                               std::abs(c.serverPpm) * 1e-6 * spacing / MidiClockSchedule::bendGain;
    EXPECT_NEAR(static_cast<double>(starts[0]), one, 1.0 + wobbleFrames);

    const auto clocks = d.framesOf(MidiClockMessage::clock, starts[0]);
    ASSERT_GT(clocks.size(), 24u * 8);
    EXPECT_EQ(clocks[0], starts[0]);  // the clock that starts the first beat goes with the Start
    for (std::size_t i = 1; i < clocks.size(); ++i) {
      ASSERT_NEAR(static_cast<double>(clocks[i] - clocks[i - 1]), spacing, c.jitterSec > 0 ? 1.5 : 1.0) << i;
    }
    // Each beat's first clock on the grid's beat.
    for (std::size_t i = 0; i < clocks.size(); i += 24) {
      ASSERT_NEAR(static_cast<double>(clocks[i]), one + static_cast<double>(i / 24) * barFrames / 4,
                  1.5 + wobbleFrames + driftFrames)
          << i;
    }
    EXPECT_TRUE(d.framesOf(MidiClockMessage::stop).empty());
  }
}

TEST(MidiClockSchedule, WithoutAUsableGridTheClockRunsOnWithoutAStart) {
  // A grid not confident, or one at another tempo than the followed one (the beat finder holds to
  // 400 BPM when 250 is doubled to 500): neither steers the clock.
  const std::function<MidiClockPlan(double)> grids[] = {
      [](double now) { return gridAt(now, 125, 100.1, false); },
      [](double now) {
        MidiClockPlan p = gridAt(now, 100, 100.1);
        p.bpm = 125;
        return p;
      },
  };
  for (const auto& grid : grids) {
    Driver d(0);
    d.run(105, grid);
    EXPECT_TRUE(d.framesOf(MidiClockMessage::start).empty());
    const auto clocks = d.framesOf(MidiClockMessage::clock);
    ASSERT_GT(clocks.size(), 24u * 10);
    EXPECT_EQ(clocks[0], 0);
    for (std::size_t i = 1; i < clocks.size(); ++i)
      ASSERT_NEAR(static_cast<double>(clocks[i] - clocks[i - 1]), 960, 0.5);
    EXPECT_TRUE(d.framesOf(MidiClockMessage::stop).empty());
  }

  MidiClockSchedule none(0);
  std::array<MidiClockEvent, 8> out{};
  EXPECT_EQ(none.plan({0, 256, 100, rateHz, 0}, MidiClockPlan{}, {}, out), 0u);  // no tempo, no clock
}

// The far end may still play what the last server carried: it hears Stop and Song Position 0 first.
TEST(MidiClockSchedule, AfterAResetANewServersFramesFromNoughtGetAStopAndClocksAtOnceAndAStartOnTheNextOne) {
  Driver d(0);
  const auto grid = [](double now) { return gridAt(now, 120, 100.5); };
  d.run(110, grid);
  ASSERT_EQ(d.framesOf(MidiClockMessage::start).size(), 1u);
  d.schedule.reset();
  d.events.clear();
  d.frame = 0;
  d.originSec = 110.3;
  d.run(114, grid);
  EXPECT_EQ(d.framesOf(MidiClockMessage::stop), std::vector<std::int64_t>{0});
  EXPECT_EQ(d.framesOf(MidiClockMessage::songPositionZero), std::vector<std::int64_t>{0});
  const auto clocks = d.framesOf(MidiClockMessage::clock);
  ASSERT_FALSE(clocks.empty());
  EXPECT_EQ(clocks[0], 0);
  EXPECT_GT(clocks.size(), 24u * 6);
  const auto starts = d.framesOf(MidiClockMessage::start);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NEAR(static_cast<double>(starts[0]), frameFor(d, 110.5, 0), 1);  // the first 1 after the new server began
}

// No period carries more clocks than the tempo fills it with.
void expectNoBurst(const Driver& d, double spacing) {
  const auto clocks = d.framesOf(MidiClockMessage::clock);
  const double most = std::ceil(d.periodFrames / spacing);
  std::size_t i = 0;
  while (i < clocks.size()) {
    const std::int64_t period = clocks[i] / d.periodFrames;
    std::size_t n = 0;
    for (; i < clocks.size() && clocks[i] / d.periodFrames == period; ++i) ++n;
    ASSERT_LE(static_cast<double>(n), most) << "period at frame " << period * d.periodFrames;
  }
}

// A server that stopped running cycles a while (a stalled driver) and then went on, or that ran periods
// without the clock: the clocks missed are dropped, never sent in a burst. Where the far end lost more
// than bends take back, the clock is placed again at once: Stop and Song Position 0, Start on the next 1.
TEST(MidiClockSchedule, AfterAGapTheMissedClocksAreDroppedAndTheClockResumesOnTheGrid) {
  constexpr double bpm = 120;
  constexpr double oneSec = 100.1;
  constexpr double spacing = 1000;
  const struct {
    const char* what;
    double stoppedSec;           // the server's frames stood still this long
    std::int64_t skippedFrames;  // frames the server ran without the clock
    bool placedAgain;
  } cases[] = {
      {"stopped 10 s", 10, 0, true},
      {"stopped 0.3 s", 0.3, 0, true},
      {"stopped 55 ms: bent back", 0.055, 0, false},
      {"a beat and a half skipped", 0, 36000, true},
      {"six periods skipped: bent back", 0, 6 * 256, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Driver d(0);
    d.jitterSec = 20e-6;
    const auto grid = [](double now) { return gridAt(now, bpm, oneSec); };
    d.run(104.02, grid);
    ASSERT_EQ(d.framesOf(MidiClockMessage::start).size(), 1u);
    const std::int64_t gapAt = d.frame + c.skippedFrames;
    d.originSec += c.stoppedSec;
    d.frame = gapAt;
    const double backSec = d.secOf(static_cast<double>(gapAt));
    d.run(backSec + 12, grid);

    expectNoBurst(d, spacing);
    const auto stops = d.framesOf(MidiClockMessage::stop, gapAt);
    const auto starts = d.framesOf(MidiClockMessage::start, gapAt);
    std::int64_t steadyFrom = gapAt;
    if (c.placedAgain) {
      ASSERT_EQ(stops.size(), 1u);
      EXPECT_EQ(d.framesOf(MidiClockMessage::songPositionZero, gapAt), stops);
      EXPECT_LT(stops[0] - gapAt, 2 * d.periodFrames);  // at once
      ASSERT_EQ(starts.size(), 1u);
      EXPECT_NEAR(std::remainder(static_cast<double>(starts[0]) - frameFor(d, oneSec, 0), 4 * 24000.0), 0, 1.5);
      steadyFrom = starts[0];
    } else {
      EXPECT_TRUE(stops.empty());
      EXPECT_TRUE(starts.empty());
    }
    // Every spacing within a bend of the tempo's, but the one that puts the clock on the grid before
    // its Start; from 2 s after the return (the Start's bar at the latest) the tempo is the grid's.
    const auto clocks = d.framesOf(MidiClockMessage::clock, gapAt);
    ASSERT_GT(clocks.size(), 24u * 8);
    for (std::size_t i = 1; i < clocks.size(); ++i) {
      const double gap = static_cast<double>(clocks[i] - clocks[i - 1]);
      if (clocks[i] <= steadyFrom)
        ASSERT_GE(gap, spacing / 2) << i;
      else
        ASSERT_NEAR(gap, spacing, MidiClockSchedule::maxBendRatio * spacing + 1.5) << i;
    }
    // Each beat's first clock, counted from the last Start, on the grid's beat once bends took the rest
    // back (over two beats for each tenth of the error, a few seconds).
    const auto counted = d.framesOf(MidiClockMessage::clock, d.framesOf(MidiClockMessage::start).back());
    for (std::size_t i = 0; i < counted.size(); i += 24) {
      if (static_cast<double>(counted[i] - gapAt) < 8 * rateHz) continue;
      EXPECT_NEAR(std::remainder(static_cast<double>(counted[i]) - frameFor(d, oneSec, 0), 24000.0), 0,
                  MidiClockSchedule::deadbandSec * rateHz + 2)
          << "beat " << i / 24;
    }
  }
}

// Whatever the server says of its time (JACK's own estimate lags by a stall and then races ahead for
// seconds), the clock keeps to the tempo's clocks a period and never a spacing below half of it.
TEST(MidiClockSchedule, ATimeThatLagsAndRacesNeverMakesABurst) {
  Driver d(0);
  const auto grid = [](double now) { return gridAt(now, 120, 100.1); };
  d.run(104, grid);
  // Stopped 10 s; told first as if no time had passed, then catching up twelve times too fast,
  // overshooting by 2 s and coming back to the truth over another 4 s.
  d.originSec += 10;
  const double backSec = d.secOf(static_cast<double>(d.frame));
  d.told = [&](double sec) {
    const double since = sec - backSec;
    const double behind = since < 12.0 / 11 ? 10 - 11 * since : std::min(0.0, -2 + (since - 12.0 / 11) / 2);
    return sec - behind;
  };
  d.run(backSec + 12, grid);
  expectNoBurst(d, 1000);
  const auto clocks = d.framesOf(MidiClockMessage::clock);
  const double shortest = (1 - MidiClockSchedule::maxRateRatio) * 1000 / 2 - 1;
  for (std::size_t i = 1; i < clocks.size(); ++i)
    ASSERT_GE(static_cast<double>(clocks[i] - clocks[i - 1]), shortest) << i;
}

TEST(MidiClockSchedule, PhaseCorrectionsOnceStartedBendTheSpacingWithinTheBound) {
  // The grid comes late and off the free clock's phase, then jumps by a tenth of a beat after the Start.
  Driver d(0);
  constexpr double bpm = 120;
  constexpr double spacing = 1000;
  d.run(103, [](double now) { return gridAt(now, bpm, 100.1234, now > 101.0); });
  const auto starts = d.framesOf(MidiClockMessage::start);
  ASSERT_EQ(starts.size(), 1u);
  d.run(120, [](double now) { return gridAt(now, bpm, 100.1234 + 0.5 / 10); });
  const auto clocks = d.framesOf(MidiClockMessage::clock, starts[0]);
  std::size_t bent = 0;
  for (std::size_t i = 1; i < clocks.size(); ++i) {
    const double gap = static_cast<double>(clocks[i] - clocks[i - 1]);
    ASSERT_NEAR(gap, spacing, MidiClockSchedule::maxBendRatio * spacing + 1) << i;
    if (std::abs(gap - spacing) > 1) ++bent;
  }
  EXPECT_GT(bent, 10u);
  // Caught up by the end: the last beats' first clocks on the moved grid (counted from the Start).
  const double beatFrames = 24000;
  const double moved = frameFor(d, 100.1234 + 0.5 / 10, 0);
  const double last = static_cast<double>(clocks[clocks.size() - 1 - (clocks.size() - 1) % 24]);
  const double fromGrid = std::remainder(last - moved, beatFrames);
  EXPECT_NEAR(fromGrid, 0, MidiClockSchedule::deadbandSec * rateHz + 1);
  EXPECT_EQ(d.framesOf(MidiClockMessage::start).size(), 1u);

  // Before the Start one spacing may stretch or shrink to reach the grid, never below half a clock.
  const auto early = d.framesOf(MidiClockMessage::clock);
  for (std::size_t i = 1; i < early.size(); ++i) {
    const double gap = static_cast<double>(early[i] - early[i - 1]);
    ASSERT_GE(gap, spacing / 2);
    ASSERT_LE(gap, 1.5 * spacing);
  }
}

// Half time (or a tap) can move the grid by half a beat: more than bends take back soon. The clock is
// placed again: Stop and Song Position 0 once the error has lasted, then Start on the moved grid's 1.
TEST(MidiClockSchedule, AGridThatMovedByHalfABeatGetsTheClockPlacedAgainFromAStop) {
  Driver d(0);
  constexpr double bpm = 120;
  constexpr double oneSec = 100.1;
  d.run(104, [](double now) { return gridAt(now, bpm, oneSec); });
  ASSERT_EQ(d.framesOf(MidiClockMessage::start).size(), 1u);
  const std::int64_t movedAt = d.frame;
  constexpr double movedOneSec = oneSec + 0.25;  // half a beat on
  d.run(115, [](double now) { return gridAt(now, bpm, movedOneSec); });

  const auto stops = d.framesOf(MidiClockMessage::stop, movedAt);
  const auto positions = d.framesOf(MidiClockMessage::songPositionZero, movedAt);
  const auto starts = d.framesOf(MidiClockMessage::start, movedAt);
  ASSERT_EQ(stops.size(), 1u);
  ASSERT_EQ(positions, stops);
  ASSERT_EQ(starts.size(), 1u);
  const double movedSec = static_cast<double>(stops[0] - movedAt) / rateHz;
  EXPECT_GE(movedSec, MidiClockSchedule::replaceAfterSec);
  EXPECT_LT(movedSec, MidiClockSchedule::replaceAfterSec + 0.5);
  // The Start on a 1 of the moved grid, within a bar and a half of the Stop; every clock after it on the grid.
  const double barFrames = 4 * 60 / bpm * rateHz;
  const double startFrame = static_cast<double>(starts[0]);
  EXPECT_NEAR(std::remainder(startFrame - frameFor(d, movedOneSec, 0), barFrames), 0, 1.0);
  EXPECT_LT(startFrame - static_cast<double>(stops[0]), 1.5 * barFrames);
  const auto clocks = d.framesOf(MidiClockMessage::clock, starts[0]);
  ASSERT_GT(clocks.size(), 24u * 8);
  for (std::size_t i = 1; i < clocks.size(); ++i)
    ASSERT_NEAR(static_cast<double>(clocks[i] - clocks[i - 1]), 1000, 1) << i;
}

TEST(MidiClockSchedule, AResyncStopsAndStartsOnItsOne) {
  const double oneSec = 100.1;  // the grid's first 1
  const double bpm = 120;
  struct Case {
    const char* what;
    MidiResync resync;
    bool starts;
    double startHeardSec;  // where the Start goes, heard (after 103 s)
  } cases[] = {
      // The press chose the beat after a 1 (100.6 + 5 bars = 102.6 is past; 104.6 is the next).
      {"beat 2 becomes the 1", {1, true, heardAt(102.6), 0.5}, true, 104.6},
      {"the grid's own 1", {2, true, heardAt(102.1), 0.5}, true, 104.1},
      {"no 1: stop at once, wait for the grid", {3, false, {}, 0}, true, 104.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Driver d(0.005);
    d.latencyFrames = 300;
    auto grid = [&](double now) { return gridAt(now, bpm, oneSec); };
    d.run(103, grid);
    ASSERT_EQ(d.framesOf(MidiClockMessage::start).size(), 1u);
    const std::int64_t pressFrame = d.frame;
    d.run(110, grid, c.resync);

    const auto stops = d.framesOf(MidiClockMessage::stop, pressFrame);
    const auto positions = d.framesOf(MidiClockMessage::songPositionZero, pressFrame);
    const auto starts = d.framesOf(MidiClockMessage::start, pressFrame);
    ASSERT_EQ(stops.size(), 1u);
    ASSERT_EQ(positions.size(), 1u);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NEAR(static_cast<double>(starts[0]), frameFor(d, c.startHeardSec, 0.005), 1.0);
    if (c.resync.hasOne) {
      EXPECT_EQ(stops[0], starts[0]);
      EXPECT_EQ(positions[0], starts[0]);
    } else {
      EXPECT_EQ(stops[0], pressFrame);
      EXPECT_EQ(positions[0], pressFrame);
    }
    // Stop, Song Position, Start, clock in that order; the clock never skips a beat's worth.
    std::size_t at = 0;
    while (d.events[at].message != MidiClockMessage::stop) ++at;
    if (c.resync.hasOne) {
      EXPECT_EQ(d.events[at + 1].message, MidiClockMessage::songPositionZero);
      EXPECT_EQ(d.events[at + 2].message, MidiClockMessage::start);
      EXPECT_EQ(d.events[at + 3].message, MidiClockMessage::clock);
      EXPECT_EQ(d.events[at + 3].frame, starts[0]);
    }
    const auto clocks = d.framesOf(MidiClockMessage::clock, d.framesOf(MidiClockMessage::start)[0]);
    for (std::size_t i = 1; i < clocks.size(); ++i)
      ASSERT_NEAR(static_cast<double>(clocks[i] - clocks[i - 1]), 1000, 1);
  }
}

TEST(MidiClockSchedule, StopGoesOutOnceThenNothing) {
  Driver d(0);
  d.run(103, [](double now) { return gridAt(now, 120, 100.1); });
  const std::int64_t stopFrame = d.frame;
  d.run(104, [](double now) {
    MidiClockPlan p = gridAt(now, 120, 100.1);
    p.stopped = true;
    return p;
  });
  ASSERT_EQ(d.framesOf(MidiClockMessage::stop).size(), 1u);
  EXPECT_EQ(d.framesOf(MidiClockMessage::stop)[0], stopFrame);
  EXPECT_TRUE(d.framesOf(MidiClockMessage::clock, stopFrame).empty());
  EXPECT_TRUE(d.schedule.stopSent());
  EXPECT_FALSE(d.schedule.started());
}

TEST(MidiClockSchedule, MessagesHaveTheirBytes) {
  std::uint8_t b[3] = {};
  EXPECT_EQ(midiBytes(MidiClockMessage::clock, b), 1u);
  EXPECT_EQ(b[0], 0xF8);
  EXPECT_EQ(midiBytes(MidiClockMessage::start, b), 1u);
  EXPECT_EQ(b[0], 0xFA);
  EXPECT_EQ(midiBytes(MidiClockMessage::stop, b), 1u);
  EXPECT_EQ(b[0], 0xFC);
  b[1] = b[2] = 9;
  EXPECT_EQ(midiBytes(MidiClockMessage::songPositionZero, b), 3u);
  EXPECT_EQ(b[0], 0xF2);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[2], 0);
}

}  // namespace
}  // namespace ostinel
