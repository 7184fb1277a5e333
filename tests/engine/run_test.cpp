// One run's ticks, driven by hand: a fake output, samples put straight into the capture buffer.

#include "engine/run.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/demo_track/groove.h"
#include "tracking/follower.h"
#include "tracking/tracker.h"

namespace ostinel {
namespace {

constexpr double rateHz = 8000;

/// An output that records what the tick does with it.
class FakeOutput final : public Output {
 public:
  OutputKind kind() const override { return OutputKind::osc; }
  std::string name() const override { return "Fake"; }
  void offer(const Offer& offer) override {
    offers.push_back(offer.bpm);
    noSignal = offer.noSignal;
  }
  void lookForHandChange() override { ++looks; }
  std::optional<HandChange> takeHandChange() override {
    ++takes;
    return std::exchange(found, std::nullopt);
  }
  OutputStatus status() const override { return shown; }
  void resync(const ResyncPoint&) override {}
  void stop() override { stopped = true; }

  std::vector<double> offers;
  int looks = 0;
  int takes = 0;
  std::optional<HandChange> found;  // what the next take returns
  OutputStatus shown{OutputKind::osc, "Fake"};
  bool stopped = false;
  bool noSignal = false;  // as the latest offer said
};

class RunTicks : public ::testing::Test {
 protected:
  void SetUp() override {
    Run::Parts parts;
    parts.tracker = Tracker::create(rateHz, Follower(120, 96, 0.5, 8));
    ASSERT_TRUE(parts.tracker);
    parts.outputs = {output, second};
    parts.incoming = incoming;
    run = std::make_unique<ostinel::Run>(std::move(parts), nullptr,
                                         [this](TickReport r) { reports.push_back(std::move(r)); });
  }
  // Enough silence for the window to be half full: estimates are due from then on.
  void fillHalfWindow() { incoming->append(std::vector<float>(static_cast<std::size_t>(rateHz * 7), 0.0f)); }

  std::shared_ptr<FakeOutput> output = std::make_shared<FakeOutput>();
  std::shared_ptr<FakeOutput> second = std::make_shared<FakeOutput>();
  std::shared_ptr<CaptureBuffer> incoming = std::make_shared<CaptureBuffer>();
  std::unique_ptr<ostinel::Run> run;
  std::vector<TickReport> reports;
};

TEST_F(RunTicks, AHandChangeIsAppliedAtTheNextEstimateBeforeThePulseAndTheGlide) {
  fillHalfWindow();
  run->tick(0.02);  // half full, no estimate yet (less than a second since the run began)
  EXPECT_EQ(output->looks, 0);
  run->tick(0.7);
  EXPECT_EQ(output->looks, 0);
  run->tick(0.8);  // shortly before the estimate: the output is asked to look
  EXPECT_EQ(output->looks, 1);
  output->found = HandChange{124.0, 0.85};  // the look finds the user's tempo
  run->tick(0.9);
  EXPECT_EQ(output->takes, 0);  // not before the estimate
  EXPECT_EQ(run->tracker().follower().current, 120.0);
  EXPECT_EQ(output->offers.back(), 120.0);

  run->tick(1.0);  // the estimate: takeover, then pulse and estimate, then glide
  EXPECT_EQ(output->takes, 1);
  EXPECT_EQ(output->looks, 1);  // one look per estimate
  const Follower& f = run->tracker().follower();
  EXPECT_EQ(f.current, 124.0);
  EXPECT_EQ(f.target, 124.0);
  // The estimate (flat envelope: no tempo) already saw the user's tempo.
  EXPECT_EQ(f.note, "mellow part, keeping 124.0");
  EXPECT_EQ(output->offers.back(), 124.0);

  run->tick(1.7);
  EXPECT_EQ(output->looks, 1);
  run->tick(1.8);
  EXPECT_EQ(output->looks, 2);  // the next cycle's look
  EXPECT_EQ(output->takes, 1);
}

// An input that delivers nothing: the follower estimates nothing more, but a hand change is still
// taken over, and the note says why nothing moves.
TEST_F(RunTicks, WithoutNewAudioAHandChangeIsTakenButNothingIsEstimated) {
  fillHalfWindow();
  for (double t = 0.02; t < 1.01; t += 0.02) run->tick(t);  // the estimate at 1.0 saw the audio
  output->found = HandChange{124.0, 1.02};
  for (double t = 1.02; t < 2.11; t += 0.02) run->tick(t);
  EXPECT_EQ(output->takes, 2);
  EXPECT_EQ(output->offers.back(), 124.0);
  // An estimate would have said "mellow part, keeping 124.0".
  EXPECT_EQ(reports.back().note, Tracker::noAudioNote);
}

TEST_F(RunTicks, OfTwoHandChangesTheOneFoundLaterWinsAndBothOutputsAreAsked) {
  struct Case {
    double firstSeen, secondSeen, expected;
  };
  for (const Case c : {Case{0.9, 0.5, 124.0}, Case{0.5, 0.9, 131.0}, Case{0.7, 0.7, 131.0}}) {
    output = std::make_shared<FakeOutput>();
    second = std::make_shared<FakeOutput>();
    incoming = std::make_shared<CaptureBuffer>();
    SetUp();
    fillHalfWindow();
    run->tick(0.02);
    output->found = HandChange{124.0, c.firstSeen};
    second->found = HandChange{131.0, c.secondSeen};
    run->tick(1.0);
    EXPECT_EQ(output->takes, 1);
    EXPECT_EQ(second->takes, 1);
    EXPECT_EQ(run->tracker().follower().current, c.expected) << c.firstSeen << " " << c.secondSeen;
    EXPECT_EQ(second->offers.back(), c.expected);
  }
}

TEST_F(RunTicks, NoLookNorTakeoverBeforeTheWindowIsHalfFull) {
  output->found = HandChange{124.0, 0};
  for (double t = 0.02; t < 3.0; t += 0.02) run->tick(t);
  EXPECT_EQ(output->looks, 0);
  EXPECT_EQ(output->takes, 0);
  EXPECT_EQ(run->tracker().follower().current, 120.0);
}

TEST_F(RunTicks, PublishesAtMostEveryTenthWithThePeakAndEachOutputsHealth) {
  output->shown = {OutputKind::osc, "Fake", OutputState::silent, "no answer", {.silentSec = 3.5}};
  second->shown = {OutputKind::link, "Fake", OutputState::ok, "3 peers", {.peers = 3}};
  incoming->append(std::vector<float>{0.1f, -0.7f, 0.2f});
  // Ticks 0.03 s apart: a publication every fourth tick (0.12, 0.24, ...).
  for (int k = 1; k <= 40; ++k) run->tick(0.03 * k);
  EXPECT_EQ(output->offers.size(), 40u);  // every tick offers
  ASSERT_EQ(reports.size(), 10u);
  // The block went to the first tick, which did not publish: its peak is not shown.
  EXPECT_EQ(reports[0].peak, 0.0f);
  EXPECT_EQ(reports[0].bpm, 120.0);
  EXPECT_EQ(reports[0].note, "waiting for a beat");
  ASSERT_EQ(reports[0].outputs.size(), 2u);
  EXPECT_EQ(reports[0].outputs[0], output->shown);
  EXPECT_EQ(reports[0].outputs[1], second->shown);

  incoming->append(std::vector<float>{0.1f, -0.7f, 0.2f});
  run->tick(1.5);
  EXPECT_EQ(reports.back().peak, 0.7f);

  // Ticks a tenth apart on a clock past 1024 s, whose differences round below a tenth: each publishes.
  double nowSec = 1024.0;
  const std::size_t before = reports.size();
  for (int k = 0; k < 50; ++k) run->tick(nowSec += 0.1);
  EXPECT_EQ(reports.size() - before, 50u);
}

// The input as a capture hands it over: `sec` seconds of 20 ms ticks from `nowSec`, each tick's
// samples at `level` on the analysed channel, with `peaks` as every channel's.
struct InputFeed {
  CaptureBuffer& incoming;
  Run& run;
  double nowSec = 0;
  void play(double sec, float level, std::vector<float> peaks = {}) {
    const auto perTick = static_cast<std::size_t>(rateHz * Run::tickPeriodSec);
    for (double end = nowSec + sec - 1e-9; nowSec < end;) {
      std::vector<float> block(perTick, level);
      for (std::size_t i = 1; i < block.size(); i += 2) block[i] = -level;
      incoming.append(block, peaks);
      run.tick(nowSec += Run::tickPeriodSec);
    }
  }
};

TEST_F(RunTicks, FiveSecondsBelowSixtyDbfsIsNoSignalUntilItComesBack) {
  InputFeed feed{*incoming, *run};
  feed.play(3, 0.5f);
  EXPECT_NEAR(reports.back().levelDbfs, -6.02, 0.01);
  feed.play(4.9, 0.0f);
  for (const TickReport& r : reports) EXPECT_TRUE(r.notices.empty()) << r.notices.front();
  EXPECT_FALSE(reports.back().noSignal);
  const std::size_t before = reports.size();
  feed.play(0.2, 0.0f);
  std::vector<std::string> told;
  for (std::size_t i = before; i < reports.size(); ++i)
    told.insert(told.end(), reports[i].notices.begin(), reports[i].notices.end());
  EXPECT_EQ(told, std::vector<std::string>{"no signal"});
  EXPECT_TRUE(reports.back().noSignal);
  EXPECT_EQ(reports.back().note, "no signal");
  EXPECT_EQ(reports.back().state, FollowState::hold);  // the follower holds, as through a quiet part
  EXPECT_EQ(reports.back().bpm, 120.0);
  EXPECT_EQ(reports.back().levelDbfs, floorDbfs);
  EXPECT_TRUE(output->noSignal);

  feed.play(10, 0.0f);  // told once
  const std::size_t quiet = reports.size();
  feed.play(0.2, 0.5f);
  told.clear();
  for (std::size_t i = quiet; i < reports.size(); ++i)
    told.insert(told.end(), reports[i].notices.begin(), reports[i].notices.end());
  EXPECT_EQ(told, std::vector<std::string>{"signal back"});
  EXPECT_FALSE(reports.back().noSignal);
  EXPECT_NE(reports.back().note, "no signal");
  EXPECT_FALSE(output->noSignal);

  // A quiet intro at -50 dBFS is a signal.
  feed.play(20, 0.0032f);
  EXPECT_FALSE(reports.back().noSignal);
  EXPECT_NEAR(reports.back().levelDbfs, -50, 0.2);
}

TEST(RunInput, TellsOnceThatTheChosenChannelIsSilentWhileAnotherHasSignal) {
  struct Case {
    InputChannel channel;
    float analysed;  // the chosen channel's level as the capture takes it
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {{1}, 0.0f, "channel 1 is silent; channel 2 has signal (--channel 2 or --channel mix)"},
      {{2}, 0.5f, std::nullopt},
      {{InputChannel::mixNumber}, 0.25f, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(inputChannelText(c.channel));
    auto incoming = std::make_shared<CaptureBuffer>();
    std::vector<TickReport> reports;
    Run::Parts parts;
    parts.tracker = Tracker::create(rateHz, Follower(120, 96, 0.5, 8));
    parts.incoming = incoming;
    parts.channel = c.channel;
    ostinel::Run run(std::move(parts), nullptr, [&](TickReport r) { reports.push_back(std::move(r)); });
    InputFeed feed{*incoming, run};
    feed.play(10, c.analysed, {0.0f, 0.5f});  // left silent, right music
    std::vector<std::string> told;
    for (const TickReport& r : reports) told.insert(told.end(), r.notices.begin(), r.notices.end());
    if (c.line) {
      // The analysed channel is silent, so no signal comes too, later.
      EXPECT_EQ(told, (std::vector<std::string>{*c.line, "no signal"}));
      EXPECT_EQ(reports.back().silentChannel, c.line);
    } else {
      EXPECT_TRUE(told.empty());
      EXPECT_FALSE(reports.back().silentChannel);
    }
  }
}

// A steady groove at 124 BPM (the follower starts at 120), fed 20 ms a tick as a capture would:
// every report carries the tracker's grid, which settles on the music's period, and from then on
// each new latest beat is one period after the previous one, on a kick, one place further in the bar.
// At a capture's usual rate: at 8 kHz an envelope value spans 32 ms, too coarse for the beat.
TEST_F(RunTicks, ReportsCarryTheBeatGridInHeardTime) {
  constexpr double rate = 44100;
  Run::Parts parts;
  parts.tracker = Tracker::create(rate, Follower(120, 96, 0.5, 8));
  parts.incoming = incoming;
  run = std::make_unique<ostinel::Run>(std::move(parts), nullptr,
                                       [this](TickReport r) { reports.push_back(std::move(r)); });
  constexpr double bpm = 124;
  constexpr double periodSec = 60 / bpm;
  constexpr double heardOffsetSec = 50;
  const std::array<GrooveSection, 1> groove{{{64, bpm, true}}};  // about 31 s
  const std::vector<float> audio = synthesizeGroove(groove, static_cast<int>(rate));
  const auto perTick = static_cast<std::size_t>(rate * Run::tickPeriodSec);
  std::optional<HeardGrid> previous;  // the latest grid seen after the settling time
  int advances = 0;
  std::optional<double> chosenOneSec;  // a resync's 1, heard time
  bool chosenSeen = false;
  for (std::size_t k = 0; (k + 1) * perTick <= audio.size(); ++k) {
    // Each block stamped as heard 50 s (plus a little delivery jitter) after its place in the groove.
    const double jitterSec = 0.002 * static_cast<double>(k % 3);
    incoming->append(std::span<const float>(audio).subspan(k * perTick, perTick), {},
                     heardAt(heardOffsetSec + static_cast<double>(k * perTick) / rate + jitterSec), 0.03);
    const std::size_t before = reports.size();
    run->tick(static_cast<double>(k + 1) * Run::tickPeriodSec);
    if (reports.size() == before) continue;
    const HeardGrid& grid = reports.back().beat;
    const double lastSec = secondsOf(grid.lastBeatSec);
    EXPECT_EQ(reports.back().inputLatencySec, 0.03);
    const BeatGrid& onSamples = run->tracker().beatGrid();
    ASSERT_EQ(grid.valid, onSamples.valid);
    if (grid.valid) {
      EXPECT_NEAR(lastSec - secondsOf(onSamples.lastBeatSec), heardOffsetSec, 0.003);
    }
    const double at = static_cast<double>(k + 1) * Run::tickPeriodSec;
    if (at < 20) continue;  // the follower's lock on 124 and the grid's settling
    ASSERT_TRUE(grid.valid) << at;
    EXPECT_NEAR(grid.periodSec, periodSec, 0.01 * periodSec) << at;
    // Heard time less the offset is the groove's own time: the kicks fall on multiples of the period.
    const double offBeat = std::remainder(lastSec - heardOffsetSec, periodSec);
    EXPECT_LT(std::fabs(offBeat), 0.020) << lastSec;
    // A new beat, not the offset's smoothing:
    if (previous && lastSec - secondsOf(previous->lastBeatSec) > periodSec / 2) {
      EXPECT_NEAR(lastSec - secondsOf(previous->lastBeatSec), periodSec, 0.01 * periodSec) << at;
      if (chosenOneSec && lastSec < *chosenOneSec + periodSec / 4) {
        // The beats up to the resync's 1 count into it, though the bar counted on would not have it there.
        const auto toOne = static_cast<int>(std::lround((*chosenOneSec - lastSec) / periodSec));
        EXPECT_EQ(grid.placeInBar, toOne == 0 ? 1 : beatsPerBar + 1 - toOne) << at;
        chosenSeen = chosenSeen || toOne == 0;
      } else {
        EXPECT_EQ(grid.placeInBar, previous->placeInBar % beatsPerBar + 1) << at;
      }
      ++advances;
    }
    // A resync at 25 s chooses the next beat but one as the 1, a bar place it did not have.
    if (at >= 25 && !chosenOneSec && grid.placeInBar == 1) {
      chosenOneSec = lastSec + 2 * grid.periodSec;
      run->placeOne(heardAt(*chosenOneSec));
    }
    previous = grid;
  }
  EXPECT_GE(advances, 20);  // every beat of the last 11 s but a few, not a grid that stood still
  EXPECT_TRUE(chosenSeen);
}

// The controls' commands reach the follower at the next tick, every output is offered the result,
// and each is one notice naming where it came from.
TEST_F(RunTicks, CommandsApplyAtTheNextTickWithANoticeNamingTheirSource) {
  fillHalfWindow();
  double now = 0;
  const auto tickPublished = [&] {
    now += 0.2;
    run->tick(now);
    return reports.back().notices;
  };
  tickPublished();
  const Command osc{CommandKind::halfTime, 0, CommandSource::osc, "10.0.0.2:53000"};
  const struct {
    Command command;
    double bpm;  // the follower's current and target after it
    double loBpm;
    const char* notice;
  } steps[] = {
      {osc, 60, 48, "Half time: 60.00 BPM (OSC 10.0.0.2:53000)"},
      {{CommandKind::doubleTime}, 120, 96, "Double time: 120.00 BPM (window)"},
      // Exact steps that undo each other; one past 500 is refused, not bent; the octave follows.
      {{CommandKind::doubleTime}, 240, 192, "Double time: 240.00 BPM (window)"},
      {{CommandKind::doubleTime, 0, CommandSource::web}, 480, 250, "Double time: 480.00 BPM (web page)"},
      {{CommandKind::doubleTime}, 480, 250, "Double time refused: 960.00 BPM is outside 20\u2013500 (window)"},
      {{CommandKind::halfTime}, 240, 192, "Half time: 240.00 BPM (window)"},
      {{CommandKind::halfTime}, 120, 96, "Half time: 120.00 BPM (window)"},
      {{CommandKind::setTempo, 131, CommandSource::web}, 131, 96, "Tempo set: 131.00 BPM (web page)"},
      {{CommandKind::setTempo, 600, CommandSource::osc, "h:1"},
       131,
       96,
       "Ignored a tempo of 600.00 BPM set by hand, outside 20\u2013500 (OSC h:1)"},
      {{CommandKind::resync}, 131, 96, nullptr},  // the engine's, not the run's
  };
  for (const auto& step : steps) {
    run->command(step.command, heardAt(now));
    const std::vector<std::string> notices = tickPublished();
    const Follower& f = run->tracker().follower();
    EXPECT_EQ(f.current, step.bpm) << step.bpm;
    EXPECT_EQ(f.target, step.bpm) << step.bpm;
    EXPECT_EQ(f.loBpm, step.loBpm) << step.bpm;
    EXPECT_EQ(output->offers.back(), step.bpm);
    EXPECT_EQ(second->offers.back(), step.bpm);
    EXPECT_EQ(notices, step.notice ? std::vector<std::string>{step.notice} : std::vector<std::string>{});
  }

  // Taps at heard times: the fourth sets the tempo and puts the grid's beat 4 on itself.
  std::vector<std::string> notices;
  const double firstTapSec = now;
  const std::size_t seen = reports.size();
  for (int k = 0; k < 4; ++k) {
    run->command({CommandKind::tap}, heardAt(firstTapSec + 0.5 * k));
    run->tick(now += 0.05);
  }
  run->tick(now += 0.2);
  for (std::size_t i = seen; i < reports.size(); ++i)
    notices.insert(notices.end(), reports[i].notices.begin(), reports[i].notices.end());
  EXPECT_EQ(notices, (std::vector<std::string>{"Tap 1 (window)", "Tap 2 (window)", "Tap 3 (window)",
                                               "Tapped: 120.00 BPM (window)"}));
  EXPECT_EQ(run->tracker().follower().current, 120);
  const HeardGrid& grid = reports.back().beat;
  ASSERT_TRUE(grid.valid);
  EXPECT_NEAR(secondsOf(grid.lastBeatSec), firstTapSec + 1.5, 0.002);
  EXPECT_EQ(grid.placeInBar, 4);
  EXPECT_DOUBLE_EQ(grid.periodSec, 0.5);

  // A flood waits no longer than the next tick and is cut at the queue's size; what is cut is told, once.
  for (int k = 0; k < 1000; ++k) run->command({CommandKind::setTempo, 100.0 + k % 50}, heardAt(now));
  const std::vector<std::string> flood = tickPublished();
  ASSERT_EQ(flood.size(), Run::maxPendingCommands + 1);
  EXPECT_EQ(flood.front(), "Tempo set: 100.00 BPM (window)");
  EXPECT_EQ(flood.back(), "Dropped 936 commands (more at once than the run takes)");
  run->command({CommandKind::setTempo, 99}, heardAt(now));
  EXPECT_EQ(tickPublished(), (std::vector<std::string>{"Tempo set: 99.00 BPM (window)"}));
  // A flood of taps faster than 500 BPM counts as one tap; taps at 450 BPM past the count-in are not told.
  for (int k = 0; k < 50; ++k) run->command({CommandKind::tap}, heardAt(now + 10 + 0.001 * k));
  EXPECT_EQ(tickPublished(), (std::vector<std::string>{"Tap 1 (window)"}));
  for (int k = 1; k < 8; ++k) run->command({CommandKind::tap}, heardAt(now + 10 + 60.0 / 450 * k));
  const std::vector<std::string> told = tickPublished();
  ASSERT_EQ(told.size(), 7u);
  EXPECT_EQ(told[0], "Tap 2 (window)");
}

// The range switches at the next tick with one notice; going back to a fixed range undoes the
// half and double time in between, and the range set last is the one to go back to.
TEST_F(RunTicks, TheRangeSwitchesBetweenAutoAndFixedAtTheNextTick) {
  fillHalfWindow();
  double now = 0.2;
  run->tick(now);
  const auto range = [](bool automatic, double loBpm, CommandSource source, std::string from) {
    return Command{CommandKind::setRange, loBpm, source, std::move(from), automatic};
  };
  const Command web = range(true, 0, CommandSource::web, "10.0.0.3");
  const Command oscFixed = range(false, 0, CommandSource::osc, "10.0.0.2:53000");
  const struct {
    Command command;
    bool rangeAuto;
    double loBpm;
    const char* notice;
  } steps[] = {
      {{CommandKind::halfTime}, false, 48, "Half time: 60.00 BPM (window)"},
      {web, true, 48, "Range: auto (web page 10.0.0.3)"},
      {web, true, 48, "Range: auto (web page 10.0.0.3)"},
      {oscFixed, false, 96, "Range: 96\u2013192 BPM (OSC 10.0.0.2:53000)"},
      {range(false, 70, CommandSource::osc, "h:1"), false, 70, "Range: 70\u2013140 BPM (OSC h:1)"},
      {{CommandKind::doubleTime}, false, 140, "Double time: 120.00 BPM (window)"},
      {web, true, 140, "Range: auto (web page 10.0.0.3)"},
      {oscFixed, false, 70, "Range: 70\u2013140 BPM (OSC 10.0.0.2:53000)"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.notice);
    run->command(step.command, heardAt(now));
    run->tick(now += 0.2);
    EXPECT_EQ(reports.back().notices, std::vector<std::string>{step.notice});
    EXPECT_EQ(run->tracker().autoRange(), step.rangeAuto);
    EXPECT_EQ(run->tracker().follower().loBpm, step.loBpm);
    EXPECT_EQ(reports.back().rangeAuto, step.rangeAuto);
    EXPECT_EQ(reports.back().rangeLoBpm, step.loBpm);
  }
}

// The bar's mode switches at the next tick, not before, with one notice naming its source.
TEST_F(RunTicks, TheBarSwitchesBetweenAutoAndManualAtTheNextTick) {
  fillHalfWindow();
  double now = 0.2;
  run->tick(now);
  ASSERT_TRUE(run->tracker().barAuto());
  const struct {
    bool barAuto;
    CommandSource source;
    const char* from;
    const char* notice;
  } steps[] = {
      {false, CommandSource::osc, "10.0.0.2:53000", "Bar: manual (OSC 10.0.0.2:53000)"},
      {false, CommandSource::window, "", "Bar: manual (window)"},
      {true, CommandSource::web, "10.0.0.3", "Bar: auto (web page 10.0.0.3)"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.notice);
    Command c{CommandKind::setBar, 0, step.source, step.from};
    c.barAuto = step.barAuto;
    const bool before = run->tracker().barAuto();
    run->command(c, heardAt(now));
    EXPECT_EQ(run->tracker().barAuto(), before);
    run->tick(now += 0.2);
    EXPECT_EQ(reports.back().notices, std::vector<std::string>{step.notice});
    EXPECT_EQ(run->tracker().barAuto(), step.barAuto);
    EXPECT_EQ(reports.back().barAuto, step.barAuto);
  }
}

// Two people tapping at once, at the window and on the page, each set their own tempo, never a
// third; an OSC sender that sends each tap from a new port is still one tapper.
TEST_F(RunTicks, EachTapperKeepsItsOwnTapSequence) {
  fillHalfWindow();
  double now = 0.2;
  run->tick(now);
  const Command web{CommandKind::tap, 0, CommandSource::web, "10.0.0.3"};
  std::vector<std::string> notices;
  const std::size_t seen = reports.size();
  for (int k = 0; k < 4; ++k) {
    run->command({CommandKind::tap}, heardAt(10 + 0.5 * k));
    run->command(web, heardAt(10.2 + 0.6 * k));
    run->command({CommandKind::tap, 0, CommandSource::osc, "10.0.0.2:" + std::to_string(50000 + k)},
                 heardAt(20 + 0.4 * k));
    run->tick(now += 0.2);
  }
  for (std::size_t i = seen; i < reports.size(); ++i)
    notices.insert(notices.end(), reports[i].notices.begin(), reports[i].notices.end());
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "Tap 1 (window)", "Tap 1 (web page 10.0.0.3)", "Tap 1 (OSC 10.0.0.2:50000)", "Tap 2 (window)",
                         "Tap 2 (web page 10.0.0.3)", "Tap 2 (OSC 10.0.0.2:50001)", "Tap 3 (window)",
                         "Tap 3 (web page 10.0.0.3)", "Tap 3 (OSC 10.0.0.2:50002)", "Tapped: 120.00 BPM (window)",
                         "Tapped: 100.00 BPM (web page 10.0.0.3)", "Tapped: 150.00 BPM (OSC 10.0.0.2:50003)"}));
  EXPECT_EQ(run->tracker().follower().current, 150);
}

TEST_F(RunTicks, EndingTheRunStopsItsOutputs) {
  run.reset();
  EXPECT_TRUE(output->stopped);
  EXPECT_TRUE(second->stopped);
}

}  // namespace
}  // namespace ostinel
