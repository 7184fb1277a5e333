/*
 * Drives the tracker over a file in fixed blocks, so that its results don't depend on how the
 * audio arrives in chunks. `runOffline` opens the file, builds the tracker and an envelope that
 * reads and analyses on other threads, then feeds the resulting values to an OfflineRun on the
 * calling thread. There, each full block advances the tracker, tells the observers and perhaps
 * logs a line. Problems met on the reading thread are kept in locals and reported after the last
 * value has arrived.
 */
#include "offline/offline_run.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <utility>

#include "common/number_text.h"
#include "offline/audio_file.h"
#include "offline/offline_envelope.h"
#include "tracking/tracker.h"

namespace ostinel {

// A hop of 256 would give 2048 / 256 = 8 values per block. The tracker is read through the member,
// since the argument has already been moved from when that division runs.
OfflineRun::OfflineRun(std::unique_ptr<Tracker> tracker, double rateHz, std::ostream& out,
                       std::span<RunObserver* const> observers)
    : tracker_(std::move(tracker)),
      rate_(rateHz),
      out_(out),
      observers_(observers.begin(), observers.end()),
      valuesPerBlock_(offlineBlockSamples / static_cast<std::size_t>(tracker_->onsets().hop())) {
  block_.reserve(valuesPerBlock_);
  blockLow_.reserve(valuesPerBlock_);
  blockBass_.reserve(valuesPerBlock_);
  for (RunObserver* o : observers_) o->started(rate_, tracker_->follower());
}

OfflineRun::~OfflineRun() = default;

// Computed from the block count instead of summed, so rounding doesn't build up: 3 blocks at 44100
// Hz end at 6144 / 44100, about 0.139 s.
double OfflineRun::now() const {
  return static_cast<double>(blocks_) * static_cast<double>(offlineBlockSamples) / rate_;
}

void OfflineRun::feed(std::span<const float> values, std::span<const float> low, std::span<const ChromaVector> chroma,
                      std::span<const float> bass) {
  if (low.size() != values.size()) low = values;
  // A count that doesn't match leaves the block's chroma empty, as if none had been given; the
  // bass is treated alike.
  const bool withChroma = chroma.size() == values.size();
  const bool withBass = bass.size() == values.size();
  while (!values.empty()) {
    // With 8 values per block and 5 held, 10 new ones split into 3, which complete a block, and 7,
    // which wait for the next call.
    const std::size_t take = std::min(values.size(), valuesPerBlock_ - block_.size());
    block_.insert(block_.end(), values.begin(), values.begin() + static_cast<std::ptrdiff_t>(take));
    blockLow_.insert(blockLow_.end(), low.begin(), low.begin() + static_cast<std::ptrdiff_t>(take));
    if (withChroma) {
      blockChroma_.insert(blockChroma_.end(), chroma.begin(), chroma.begin() + static_cast<std::ptrdiff_t>(take));
      chroma = chroma.subspan(take);
    }
    if (withBass) {
      blockBass_.insert(blockBass_.end(), bass.begin(), bass.begin() + static_cast<std::ptrdiff_t>(take));
      bass = bass.subspan(take);
    }
    values = values.subspan(take);
    low = low.subspan(take);
    if (block_.size() == valuesPerBlock_) {
      runBlock();
      block_.clear();
      blockLow_.clear();
      blockChroma_.clear();
      blockBass_.clear();
    }
  }
}

void OfflineRun::runBlock() {
  // Counted first, so that `t` is the end of this block and not its start.
  ++blocks_;
  const double t = now();
  tracker_->extend(block_, blockLow_, blockChroma_, blockBass_);
  tracker_->advance(t);
  // Taken every block, watched or not: the same path as the live run, and nothing piles up.
  const std::vector<PlacedBeat> beats = tracker_->takeBeats();
  const std::vector<SectionEvent> events = tracker_->takeEvents();
  for (RunObserver* o : observers_) tell(*o, t, beats, events);
  // Measured from the last line's block: at 44100 Hz the first line comes at block 65, about 3.02
  // s, and the next at block 130.
  if (t - lastLog_ >= logEverySec) {
    const Follower& f = tracker_->follower();
    out_ << logLine(t, f.state, f.current, f.note) << '\n';
    lastLog_ = t;
  }
}

void OfflineRun::tell(RunObserver& observer, double t, std::span<const PlacedBeat> beats,
                      std::span<const SectionEvent> events) const {
  const Follower& f = tracker_->follower();
  const auto& seen = tracker_->lastObservation();
  // The exact comparison admits only an observation stamped with this block's time, so an older
  // one still held is not told again.
  if (seen && seen->timeSec == t && seen->bpm && std::isfinite(*seen->bpm)) {
    // A beat went into the history already corrected; otherwise the held tempo is unchanged.
    const bool kept = !f.history.empty() && f.history.back().timeSec == t;
    observer.estimated(t, kept ? f.history.back().bpm : octaveCorrected(*seen->bpm, f.target), seen->conf);
  }
  if (!beats.empty()) observer.placed(beats);
  if (!events.empty()) observer.turned(events);
  // Comes last and for every block, after any estimate, beats and events of the same step.
  observer.stepped(t, f);
}

int runOffline(const std::string& path, double startBpm, std::ostream& out, std::ostream& err,
               std::span<RunObserver* const> observers, const OfflineTuning& tuning) {
  AudioFile::Opened opened = AudioFile::open(path, tuning.channel);
  if (!opened.file) {
    out << "can't read " << path << '\n';
    out.flush();
    if (!opened.error.empty()) err << "ostinel: " << path << ": " << opened.error << '\n';
    return 1;
  }
  AudioFile& file = *opened.file;
  const double rate = file.sampleRate();
  // A negative count would become a huge unsigned number and pass for a file with many channels.
  const auto channels = static_cast<std::size_t>(std::max(file.channels(), 0));
  if (!hasChannel(tuning.channel, channels)) {
    err << "ostinel: " << missingChannelMessage(path, tuning.channel, channels) << '\n';
    return 2;
  }
  Follower follower(startBpm, tuning.loBpm, Follower::defaultGlideBpmPerSec, Follower::defaultConfirmSec);
  follower.jumpBpm = tuning.jumpBpm;
  auto tracker = Tracker::create(rate, std::move(follower));
  if (!tracker) {
    err << "ostinel: can't set up the onset detector (no FFT plan for " << rate << " Hz)\n";
    return 1;
  }
  tracker->setAutoRange(tuning.autoRange);
  tracker->setBarAuto(tuning.barAuto);
  // Decoding and the detectors run on other threads; the tracking step stays here, in order.
  AudioFile::Read r = AudioFile::Read::end;
  // On the reading thread; the line is told once the envelope is done (and so visible here).
  ChannelWatch channelWatch(tuning.channel, rate);
  std::optional<std::string> silentChannel;
  // The lambda uses locals by reference from the reading thread. They are declared before
  // `envelope`, so its destructor joins that thread while they still exist.
  auto envelope = OfflineEnvelope::create(rate, OfflineEnvelope::defaultWorkers(), [&](std::vector<float>& samples) {
    r = file.read(samples);
    if (r == AudioFile::Read::data && !silentChannel)
      silentChannel = channelWatch.take(samples.size(), file.channelPeaks());
    return r == AudioFile::Read::data;
  });
  if (!envelope) {
    err << "ostinel: can't set up the onset detector (no FFT plan for " << rate << " Hz)\n";
    return 1;
  }
  // Built only after every set-up check has passed, because the constructor tells the observers
  // that the run has started.
  OfflineRun run(std::move(tracker), rate, out, observers);
  std::vector<float> values;
  std::vector<float> low;
  std::vector<ChromaVector> chroma;
  std::vector<float> bass;
  while (envelope->next(values, low, chroma, bass)) run.feed(values, low, chroma, bass);
  out.flush();
  if (silentChannel) err << "ostinel: " << *silentChannel << '\n';
  // Damage alone leaves the exit status at 0; the time given is the end of the last whole block
  // tracked.
  if (r == AudioFile::Read::damaged) {
    err << "ostinel: " << path << ": stopped at damage after " << formatFixed(run.now(), 1) << " s: " << file.error()
        << '\n';
  }
  if (!out.good()) {  // a lost log (full disk, closed output) is not a success
    err << "ostinel: can't write the log\n";
    return 1;
  }
  return 0;
}

}  // namespace ostinel
