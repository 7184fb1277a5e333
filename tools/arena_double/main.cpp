// arena_double: run the Arena test double as a process.
//   arena_double [--port N] [--bind ADDR] [--tempo BPM] [--log]
// Prints "listening on ADDR:PORT". Type a number and Return to change the tempo by hand,
// as a user would in Arena; or POST a number to /double/tempo. "stall", "drop", "none" or
// "status 500" (typed, or POSTed to /double/fault) make the composition misbehave;
// "unchecked 600" reports a tempo outside Arena's range. Ctrl-C ends it.
#include <pthread.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "tools/arena_double/arena_double.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: arena_double [--port N] [--bind ADDR] [--tempo BPM] [--log]\n"
               "  --port N      port to listen on (default 8080; 0 picks a free one)\n"
               "  --bind ADDR   address to listen on (default 127.0.0.1)\n"
               "  --tempo BPM   the composition's tempo at start (default 128)\n"
               "  --log         log every request and WebSocket frame to stderr\n"
               "While it runs: type a tempo and Return to change it by hand, or\n"
               "  curl -X POST -d 124.5 http://127.0.0.1:PORT/double/tempo\n"
               "Type stall, drop, status 500 (any status), or none (or POST it to /double/fault) to make\n"
               "the composition hang, drop the connection, answer with that status, or answer again;\n"
               "type unchecked BPM to report a tempo outside Arena's range of 20-500.\n");
}

bool parseNumber(const std::string& text, double& out) {
  try {
    std::size_t used = 0;
    out = std::stod(text, &used);
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ostinel::ArenaDouble::Options options;
  options.port = 8080;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    double number = 0.0;
    if (arg == "--log") {
      options.log = true;
    } else if (arg == "--port" && hasValue && parseNumber(argv[i + 1], number) && number >= 0 && number <= 65535 &&
               number == static_cast<int>(number)) {
      options.port = static_cast<std::uint16_t>(number);
      ++i;
    } else if (arg == "--tempo" && hasValue && parseNumber(argv[i + 1], number)) {
      options.tempo = number;
      ++i;
    } else if (arg == "--bind" && hasValue) {
      options.bindAddress = argv[++i];
    } else {
      usage();
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }

  // Ctrl-C and SIGTERM are taken by sigwait below, not by whichever thread happens to run.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Never destroyed: the stdin reader may still hold it when the process ends.
  auto* arena = new ostinel::ArenaDouble(options);
  if (!arena->ok()) {
    std::fprintf(stderr, "arena_double: can't listen on %s:%u\n", options.bindAddress.c_str(),
                 static_cast<unsigned>(options.port));
    return 1;
  }
  std::printf("arena_double: listening on %s (tempo %.2f BPM)\n", arena->host().c_str(), arena->tempo());
  std::printf("%u\n", static_cast<unsigned>(arena->port()));
  std::fflush(stdout);

  std::thread([arena] {
    std::string line;
    while (std::getline(std::cin, line)) {
      double bpm = 0.0;
      const auto fault = ostinel::ArenaDouble::parseFault(line);
      if (fault) {
        arena->applyFault(*fault);
        std::printf("arena_double: composition fault: %s\n", line.c_str());
      } else if (line.rfind("unchecked ", 0) == 0 && parseNumber(line.substr(10), bpm)) {
        arena->setTempoUnchecked(bpm);
        std::printf("arena_double: tempo reported as %g BPM\n", bpm);
      } else if (parseNumber(line, bpm)) {
        arena->setTempo(bpm);
        std::printf("arena_double: tempo set by hand to %.2f BPM\n", arena->tempo());
      } else if (!line.empty()) {
        std::printf("arena_double: tempo %.2f BPM, %d puts, %d resync presses, %d connections\n", arena->tempo(),
                    static_cast<int>(arena->puts().size()), arena->presses(), arena->connectionCount());
      }
      std::fflush(stdout);
    }
  }).detach();

  int sig = 0;
  sigwait(&stopSignals, &sig);
  std::fflush(stdout);
  std::_Exit(0);
}
