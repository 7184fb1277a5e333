// The bar's place the outputs give agrees with the offline beats' on the same music: a groove
// whose 1 is accented, starting on its 2 so that the first beat is not the 1. The run's offers go
// through the OSC beats and the MIDI clock's planner as the outputs use them.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/outputs/midi_clock_schedule.h"
#include "engine/outputs/osc_beats.h"
#include "engine/run.h"
#include "tools/demo_track/groove.h"
#include "tracking/follower.h"
#include "tracking/tracker.h"

namespace ostinel {
namespace {

constexpr int rateHz = 44100;
constexpr double bpm = 120;
constexpr double periodSec = 60 / bpm;
constexpr double matchSec = 0.02;  // a beat of one side is the other's within this
constexpr double midiRateHz = 48000;
// Beats cut from the groove's start: the grid's first beat then falls on the music's 3.
constexpr int cutBeats = 2;
// Beats from the piece's start to a true 1.
constexpr double oneBeats = 4 - cutBeats;

// The groove with a heavier kick on every 1, its first beats cut so that the music does not begin
// on its 1. The true 1s fall at (oneBeats + 4k) beats.
std::vector<float> accentedGroove() {
  const std::array<GrooveSection, 1> groove{{{48, bpm, true}}};
  std::vector<float> audio = synthesizeGroove(groove, rateHz);
  const auto beat = static_cast<std::size_t>(periodSec * rateHz);
  const auto len = static_cast<std::size_t>(0.15 * rateHz);
  for (std::size_t one = 0; one + len < audio.size(); one += 4 * beat) {
    for (std::size_t i = 0; i < len; ++i) {
      const double t = static_cast<double>(i) / rateHz;
      audio[one + i] += static_cast<float>(0.6 * std::exp(-t / 0.05) * std::sin(2 * std::numbers::pi * 55 * t));
    }
  }
  audio.erase(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(cutBeats * beat));
  return audio;
}

// The offline run's beats: the tracker fed the whole piece, as --test writes --beats.
std::map<double, int> offlineBeats(const std::vector<float>& audio) {
  auto tracker = Tracker::create(
      rateHz, Follower(bpm, Follower::defaultLoBpm, Follower::defaultGlideBpmPerSec, Follower::defaultConfirmSec));
  EXPECT_TRUE(tracker);
  std::map<double, int> beats;
  if (!tracker) return beats;
  constexpr std::size_t block = 2048;
  const std::span<const float> all(audio);
  for (std::size_t pos = 0; pos + block <= all.size(); pos += block) {
    tracker->step(all.subspan(pos, block), static_cast<double>(pos + block) / rateHz);
    for (const PlacedBeat& b : tracker->takeBeats()) beats[b.timeSec] = b.placeInBar;
  }
  // The music moved the grid's first guess.
  EXPECT_GE(tracker->oneMoves(), 1u);
  return beats;
}

// The offline beat within matchSec of `sec`; none when there is none.
std::optional<std::pair<double, int>> offlineAt(const std::map<double, int>& beats, double sec) {
  const auto after = beats.lower_bound(sec - matchSec);
  if (after == beats.end() || after->first > sec + matchSec) return std::nullopt;
  return *after;
}

class RecordingOutput final : public Output {
 public:
  OutputKind kind() const override { return OutputKind::osc; }
  std::string name() const override { return "Recorder"; }
  void offer(const Offer& offer) override { latest = offer; }
  void resync(const ResyncPoint&) override {}
  void stop() override {}
  std::optional<Offer> latest;
};

TEST(BarPlace, OscBeatsAndTheMidiClocksStartSitOnTheOfflineBeatsPlaces) {
  const std::vector<float> audio = accentedGroove();
  const std::map<double, int> offline = offlineBeats(audio);

  auto output = std::make_shared<RecordingOutput>();
  auto incoming = std::make_shared<CaptureBuffer>();
  Run::Parts parts;
  parts.tracker = Tracker::create(
      rateHz, Follower(bpm, Follower::defaultLoBpm, Follower::defaultGlideBpmPerSec, Follower::defaultConfirmSec));
  ASSERT_TRUE(parts.tracker);
  parts.outputs = {output};
  parts.incoming = incoming;
  ostinel::Run run(std::move(parts), nullptr, [](const TickReport&) {});

  OscBeats osc(0);
  std::map<std::uint64_t, OscBeat> oscSent;  // by number: the last version handed before its time
  MidiClockSchedule midi(0);
  std::vector<double> midiStarts;
  std::array<MidiClockEvent, 256> events{};
  const auto perTick = static_cast<std::size_t>(rateHz * Run::tickPeriodSec);
  const auto midiFrames = static_cast<std::uint32_t>(midiRateHz * Run::tickPeriodSec);
  for (std::size_t k = 0; (k + 1) * perTick <= audio.size(); ++k) {
    const double heardSec = static_cast<double>(k * perTick) / rateHz;
    incoming->append(std::span<const float>(audio).subspan(k * perTick, perTick), {}, heardAt(heardSec), 0);
    const double nowSec = static_cast<double>((k + 1) * perTick) / rateHz;
    run.tick(nowSec);
    if (!output->latest) continue;
    const Offer& offer = *output->latest;
    if (const std::optional<OscBeat> beat = osc.offer(heardAt(nowSec), offer); beat && beat->sendSec >= heardAt(nowSec))
      oscSent[beat->number] = *beat;
    const MidiPeriod period{static_cast<std::int64_t>(k) * midiFrames, midiFrames, nowSec, midiRateHz, 0};
    const MidiClockPlan plan{offer.bpm, offer.onBeat(), offer.beat.lastBeatSec, offer.beat.periodSec,
                             offer.beat.placeInBar};
    const std::size_t n = midi.plan(period, plan, {}, events);
    for (std::size_t i = 0; i < n; ++i)
      if (events[i].message == MidiClockMessage::start) midiStarts.push_back(nowSec + events[i].frame / midiRateHz);
  }

  // The offline 1 is the music's once found: the test is about the places, not the first beat.
  const double lastSec = static_cast<double>(audio.size()) / rateHz;
  const double fromSec = lastSec / 2;
  int offlineOnes = 0;
  for (const auto& [sec, place] : offline) {
    if (sec < fromSec || place != 1) continue;
    ++offlineOnes;
    EXPECT_LT(std::abs(std::remainder(sec - oneBeats * periodSec, 4 * periodSec)), matchSec) << "offline 1 at " << sec;
  }
  EXPECT_GE(offlineOnes, 8);

  int compared = 0;
  for (const auto& [number, beat] : oscSent) {
    const double beatSec = secondsOf(beat.beatSec);
    if (beatSec < fromSec) continue;
    const auto match = offlineAt(offline, beatSec);
    if (!match) continue;
    ++compared;
    EXPECT_EQ(beat.placeInBar, match->second) << "OSC beat at " << beatSec;
  }
  EXPECT_GE(compared, 30);

  // The clock starts on a 1 of the offline beats.
  ASSERT_FALSE(midiStarts.empty());
  for (double start : midiStarts) {
    const auto match = offlineAt(offline, start);
    ASSERT_TRUE(match) << "MIDI Start at " << start << " on no beat";
    if (start >= fromSec || midiStarts.size() == 1) {
      EXPECT_EQ(match->second, 1) << "MIDI Start at " << start;
    }
  }
}

}  // namespace
}  // namespace ostinel
