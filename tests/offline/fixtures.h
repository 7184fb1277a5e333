#pragma once
// Helpers for the app tests: generated audio, running programs.

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/signals.h"
#include "tests/support/temp_dir.h"
#include "tools/demo_track/wav.h"

namespace ostinel::test {

/// Single-quotes `s` for /bin/sh.
inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Result of running a program: exit status (-1 when it did not exit normally) and its output.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs `commandLine` through /bin/sh with standard output and error captured in `dir`.
inline Ran run(const std::string& commandLine, const TempDir& dir) {
  const std::string out = dir.file("stdout.txt");
  const std::string err = dir.file("stderr.txt");
  const int rc = std::system((commandLine + " >" + shellQuote(out) + " 2>" + shellQuote(err) + " </dev/null").c_str());
  Ran r;
  if (rc != -1 && WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

/// Converts `from` with the ffmpeg command-line tool; `args` go before the output name.
inline bool ffmpegConvert(const std::string& from, const std::string& to, const std::string& args, const TempDir& dir) {
  return run("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + shellQuote(from) + " " + args + " " +
                 shellQuote(to),
             dir)
             .status == 0;
}

/// `seconds` of a sine at `hz` (amplitude 0.5) at `rateHz`.
inline std::vector<float> sine(double seconds, double hz, int rateHz) {
  std::vector<float> v(static_cast<std::size_t>(std::llround(seconds * rateHz)));
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rateHz));
  }
  return v;
}

/// Interleaves equal-length channels.
inline std::vector<float> interleave(const std::vector<std::vector<float>>& channels) {
  std::vector<float> out;
  if (channels.empty()) return out;
  out.reserve(channels.size() * channels[0].size());
  for (std::size_t i = 0; i < channels[0].size(); ++i) {
    for (const auto& c : channels) out.push_back(c[i]);
  }
  return out;
}

/// Splits text into lines (without their line feeds).
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

}  // namespace ostinel::test
