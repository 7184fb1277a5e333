#pragma once
// One show: a live run with its outputs, its OSC in, its remote page and its outputs' log, driven
// the same way by the window and by --listen, which only choose how to show it.
//
// Threads: main thread only. The engine, OSC in and the page hand their work to it through the
// MainThread given at construction.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine_control.h"
#include "engine/main_thread.h"
#include "remote/outputs_log.h"
#include "remote/page_token.h"

namespace ostinel {

class PageHost;
class ShowOscIn;

/// Where a show's page is served and with which token.
struct PageSetup {
  std::string address;    ///< "[ADDR:]PORT"; "" = off
  std::string token;      ///< the stored token; "" = none made yet
  bool newToken = false;  ///< a new token before the page opens, even while it is off
  WebTokenStore store;    ///< keeps a new token; empty = a token for this run only
};

/// The engine with what the run is shown and driven through; itself the engine its viewers drive.
class LiveShow final : public EngineControl {
 public:
  /// Drives `engine`, with OSC in and the page handing commands over through `main`; the show's
  /// lines go to `err`. With `alwaysListening` (--listen) OSC in's start and stop are told, not taken.
  LiveShow(std::unique_ptr<EngineControl> engine, std::shared_ptr<MainThread> main, std::ostream& err,
           bool alwaysListening);
  /// OSC in and the page close first: no command reaches the engine as it goes.
  ~LiveShow() override;
  LiveShow(const LiveShow&) = delete;
  LiveShow& operator=(const LiveShow&) = delete;

  /// Opens OSC in on `address` ("[ADDR:]PORT"; "" = off) for the senders `from`; why not when it
  /// can't. `nowSec`, steady s, starts the first minute of its drops.
  std::optional<std::string> openOscIn(const std::string& address, const std::vector<std::string>& from, double nowSec);
  /// Settles the page's token (`settleWebToken`) and serves the page; why not when it can't.
  std::optional<std::string> openPage(PageSetup setup);
  /// The page's address with its token while it is served; "" otherwise.
  std::string pageUrl() const;
  /// When `tick` must next run for OSC in's report, steady s; none without OSC in.
  std::optional<double> nextDueSec() const;
  /// Hands the published state to the page and tells OSC in's drops once a minute; `nowSec` steady s.
  void tick(double nowSec);
  /// Tells on `err` what changed of the outputs since the last call, one line each; a run is told
  /// afresh after a stop.
  void tellOutputs();
  /// Closes OSC in (its untold drops told first) and the page: nothing commands the engine after it.
  void closeControls();

  // The engine's, each start told whether the page shows the run (an output of its own).
  const PublishedState& published() const override;
  void setObserver(std::function<void()> observer) override;
  void start(StartRequest request) override;
  void stop() override;
  void resync() override;
  void command(const Command& command) override;
  void setStartSource(std::function<StartRequest()> source) override;

 private:
  StartRequest withPage(StartRequest request) const;

  std::unique_ptr<EngineControl> engine_;
  std::shared_ptr<MainThread> main_;
  std::ostream& err_;
  bool alwaysListening_;
  std::unique_ptr<ShowOscIn> oscIn_;
  std::unique_ptr<PageHost> page_;
  OutputsLog outputsLog_;
};

}  // namespace ostinel
