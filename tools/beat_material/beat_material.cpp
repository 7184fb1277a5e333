/*
 * Builds drum pieces together with the exact times of their beats. beatMaterialList describes the
 * pieces as recipes; renderMaterial walks a recipe's sections with a running start time, from
 * which it derives both the beat list and the sample positions of the sounds, so the two stay
 * aligned. Reverb, hiss and the final gain come after all sections are in place and move no beat.
 * beatsText and parseBeatsText carry the beat list to text and back.
 */
#include "tools/beat_material/beat_material.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <sstream>

#include "common/number_text.h"
#include "tools/demo_track/voices.h"

namespace ostinel {
namespace {

constexpr double noiseLevel = 0.06;              // white noise peak, full scale
constexpr double reverbWet = 0.45;               // reverb tail mixed beside the dry signal
constexpr double swingOffBeatBeats = 2.0 / 3.0;  // where a swung off-beat falls in its beat
constexpr int stepsPerBar = 16;                  // sixteenths

// Four feedback combs into two allpasses (Schroeder): a dense tail of about a second.
std::vector<float> reverbTail(const std::vector<float>& dry, double rateHz) {
  constexpr std::array<double, 4> combMs = {29.7, 37.1, 41.1, 43.7};
  constexpr double combFeedback = 0.84;
  constexpr std::array<double, 2> allpassMs = {5.0, 1.7};
  constexpr double allpassGain = 0.7;
  std::vector<float> wet(dry.size(), 0.0f);
  for (double ms : combMs) {
    // The delay is cut to whole samples: 29.7 ms at 48 kHz is 1425.6, so 1425. The first d samples
    // have no echo yet. Feedback must stay below 1 for the echoes to die away.
    const auto d = static_cast<std::size_t>(ms * 1e-3 * rateHz);
    std::vector<float> y(dry.size(), 0.0f);
    for (std::size_t i = 0; i < dry.size(); ++i) {
      y[i] = dry[i] + (i >= d ? static_cast<float>(combFeedback) * y[i - d] : 0.0f);
      // A quarter of each of the four combs, so that their sum is an average.
      wet[i] += 0.25f * y[i];
    }
  }
  for (double ms : allpassMs) {
    const auto d = static_cast<std::size_t>(ms * 1e-3 * rateHz);
    const auto g = static_cast<float>(allpassGain);
    // The filter needs the undelayed and the delayed input, so it writes to a second buffer and
    // leaves wet intact until the pass is done. The second allpass then works on the output of the
    // first.
    std::vector<float> y(wet.size(), 0.0f);
    for (std::size_t i = 0; i < wet.size(); ++i) {
      const float xd = i >= d ? wet[i - d] : 0.0f;
      const float yd = i >= d ? y[i - d] : 0.0f;
      y[i] = -g * wet[i] + xd + g * yd;
    }
    wet = std::move(y);
  }
  return wet;
}

// Drums of one sixteenth step of `pattern`.
void playStep(DrumPattern pattern, int step, std::vector<float>& out, std::size_t at, double rate, Noise& noise) {
  // step counts sixteenths within the bar, 0 to 15: multiples of 4 are the beats, and 2, 6, 10 and
  // 14 the eighths between them.
  const bool beat = step % 4 == 0;
  const bool offBeat = step % 4 == 2;
  switch (pattern) {
    case DrumPattern::straight:
      if (beat) addKick(out, at, rate);
      if (step == 4 || step == 12) addSnare(out, at, rate, noise);
      if (beat) addHat(out, at, rate, noise, 0.15, 0.012);
      if (offBeat) addHat(out, at, rate, noise, 0.30, 0.05);
      break;
    case DrumPattern::swing:  // off-beats are placed by the caller
      if (step == 0 || step == 8) addKick(out, at, rate);
      if (step == 4 || step == 12) addSnare(out, at, rate, noise);
      if (beat) addHat(out, at, rate, noise, 0.2, 0.02);
      if (offBeat) addHat(out, at, rate, noise, 0.25, 0.03);
      break;
    case DrumPattern::syncopated:
      if (step == 0 || step == 7 || step == 10) addKick(out, at, rate);
      if (step == 4 || step == 12) addSnare(out, at, rate, noise);
      if (beat || offBeat) addHat(out, at, rate, noise, offBeat ? 0.3 : 0.15, offBeat ? 0.05 : 0.012);
      break;
    case DrumPattern::none: break;
  }
}

// The suffix keeps the two renderings of a piece from sharing a file name. Any rate but 44100 is
// labelled _48k, so callers pass one of these two.
MaterialRecipe piece(std::string name, int rateHz, std::vector<MaterialSection> sections, bool noisy = false) {
  name += rateHz == 44100 ? "_44k" : "_48k";
  return {std::move(name), rateHz, std::move(sections), noisy};
}

// Whole bars lasting about a minute at `bpm`.
int minuteOfBars(double bpm) { return static_cast<int>(std::lround(60.0 * bpm / 240.0)); }

}  // namespace

std::vector<MaterialRecipe> beatMaterialList() {
  using P = DrumPattern;
  std::vector<MaterialRecipe> list;
  for (int rate : {44100, 48000}) {
    // Bar counts round to the nearest whole, halves up: 128 BPM gives 32 bars, and 90 BPM gives
    // 22.5, so 23 bars or about 61.3 s.
    for (double bpm : {90.0, 124.0, 128.0, 140.0, 174.0}) {
      list.push_back(
          piece("straight" + std::to_string(static_cast<int>(bpm)), rate, {{minuteOfBars(bpm), bpm, P::straight}}));
    }
    list.push_back(piece("swing", rate, {{minuteOfBars(118), 118, P::swing}}));
    list.push_back(piece("syncopated", rate, {{minuteOfBars(126), 126, P::syncopated}}));
    list.push_back(piece("breakdown", rate, {{16, 124, P::straight}, {4, 124, P::none}, {12, 124, P::straight}}));
    // The half beat makes the breakdown 16.5 beats long, so the drums return at 0.3137 + 80.5 * 60
    // / 124 = about 39.265 s, between two beats of the old grid.
    list.push_back(piece("dropshift", rate, {{16, 124, P::straight}, {4, 124, P::none, 0.5}, {12, 124, P::straight}}));
    list.push_back(piece("tempochange", rate, {{16, 120, P::straight}, {16, 128, P::straight}}));
    list.push_back(piece("noisy", rate, {{minuteOfBars(132), 132, P::straight}}, true));
  }
  return list;
}

Material renderMaterial(const MaterialRecipe& recipe) {
  Material m;
  m.recipe = recipe;
  m.musicStartSec = materialLeadInSec;
  const double rate = recipe.rateHz;
  double total = materialLeadInSec + 2.0;  // the last notes ring out
  for (const auto& s : recipe.sections) total += (s.bars * 4 + s.extraBeats) * 60.0 / s.bpm;
  m.samples.assign(static_cast<std::size_t>(std::llround(total * rate)), 0.0f);
  Noise noise;
  // Positions are rounded from absolute time, so rounding errors don't add up over a piece.
  const auto sampleAt = [&](double sec) { return static_cast<std::size_t>(std::llround(sec * rate)); };
  double t = materialLeadInSec;  // start of the section, s
  const MaterialSection* previous = nullptr;
  for (const auto& s : recipe.sections) {
    const double beatSec = 60.0 / s.bpm;
    // Set when a drum section follows a pad; with several such places the last one stays, and with
    // none dropSec is empty.
    if (previous && previous->pattern == DrumPattern::none && s.pattern != DrumPattern::none) {
      m.dropSec = t;
    }
    if (previous && previous->bpm != s.bpm) m.changeSec = t;
    const double beats = s.bars * 4 + s.extraBeats;
    // A fractional count still includes its last started beat: 16.5 gives b = 0 to 16. That last
    // beat has place 1, and so has the next section's first beat, half a beat later.
    for (int b = 0; b < beats; ++b) m.beats.push_back({t + b * beatSec, b % 4 + 1});
    if (s.pattern == DrumPattern::none) {
      // The length is the difference of two rounded positions, so the pad ends on the very sample
      // where the next section starts.
      addPad(m.samples, sampleAt(t), sampleAt(t + beats * beatSec) - sampleAt(t), rate);
    } else {
      // Drums cover the whole bars; extraBeats in a drum section adds time and listed beats but no
      // hits.
      for (int step = 0; step < s.bars * stepsPerBar; ++step) {
        const int inBar = step % stepsPerBar;
        double at = t + step * beatSec / 4;
        if (s.pattern == DrumPattern::swing && inBar % 4 == 2) {
          // Moves the off-beat from 1/2 to 2/3 of the beat: at 118 BPM that is about 0.085 s
          // later. The beats themselves stay put.
          at += (swingOffBeatBeats - 0.5) * beatSec;
        }
        playStep(s.pattern, inBar, m.samples, sampleAt(at), rate, noise);
      }
    }
    t += beats * beatSec;
    previous = &s;
  }
  if (recipe.noisy) {
    // The tail is computed from the dry mix before the loop changes it, and the hiss is added
    // afterwards, so it gets no reverb.
    const std::vector<float> wet = reverbTail(m.samples, rate);
    Noise hiss;
    for (std::size_t i = 0; i < m.samples.size(); ++i) {
      m.samples[i] += static_cast<float>(reverbWet) * wet[i] + static_cast<float>(noiseLevel) * hiss.next();
    }
  }
  const float gain = recipe.noisy ? 0.45f : 0.7f;  // the tail adds level: keep clipping rare
  for (float& x : m.samples) x = std::clamp(x * gain, -1.0f, 1.0f);
  return m;
}

// Times finer than a millisecond are lost, so parsing this text need not give back equal beats.
std::string beatsText(std::span<const TrueBeat> beats) {
  std::string out;
  for (const TrueBeat& b : beats) {
    appendFixed(out, b.timeSec, 3);
    out += ' ';
    out += std::to_string(b.place);
    out += '\n';
  }
  return out;
}

// Empty text gives an empty list, not none. A blank line, a second blank after the place or a
// trailing carriage return rejects the whole text. The order of the times is not checked.
std::optional<std::vector<TrueBeat>> parseBeatsText(const std::string& text) {
  std::vector<TrueBeat> beats;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto blank = line.find(' ');
    if (blank == std::string::npos) return std::nullopt;
    const auto time = parseWholeDouble(std::string_view(line).substr(0, blank));
    const std::string place = line.substr(blank + 1);
    if (!time || place.size() != 1 || place[0] < '1' || place[0] > '4') return std::nullopt;
    beats.push_back({*time, place[0] - '0'});
  }
  return beats;
}

}  // namespace ostinel
