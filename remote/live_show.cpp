/*
 * Runs one show by wrapping an engine: the engine calls pass straight through, except that each
 * start request is first stamped with whether a page is open. OSC in and the page are optional,
 * and both hold a reference to the engine owned here, so they have to go before it does. The
 * caller supplies the clock, through tick, and asks for the outputs' log with tellOutputs.
 */
#include "remote/live_show.h"

#include <utility>

#include "remote/page_host.h"
#include "remote/show_osc_in.h"

namespace ostinel {

LiveShow::LiveShow(std::unique_ptr<EngineControl> engine, std::shared_ptr<MainThread> main, std::ostream& err,
                   bool alwaysListening)
    : engine_(std::move(engine)), main_(std::move(main)), err_(err), alwaysListening_(alwaysListening) {}

LiveShow::~LiveShow() {
  oscIn_.reset();
  page_.reset();
  engine_.reset();
}

std::optional<std::string> LiveShow::openOscIn(const std::string& address, const std::vector<std::string>& from,
                                               double nowSec) {
  ShowOscIn::Opened opened = ShowOscIn::open(address, from, main_, *engine_, alwaysListening_, err_, nowSec);
  if (opened.error) return opened.error;
  oscIn_ = std::move(opened.input);
  return std::nullopt;
}

// The new host is opened before page_ is assigned, so a failure leaves an earlier page in place.
std::optional<std::string> LiveShow::openPage(PageSetup setup) {
  if (auto error = settleWebToken(setup.token, !setup.address.empty(), setup.newToken, setup.store, err_)) return error;
  PageHost::Opened opened = PageHost::open(setup.address, setup.token, main_, *engine_, err_);
  if (opened.error) return opened.error;
  page_ = std::move(opened.host);
  return std::nullopt;
}

std::string LiveShow::pageUrl() const { return page_ ? page_->url() : std::string(); }

std::optional<double> LiveShow::nextDueSec() const {
  if (!oscIn_) return std::nullopt;
  return oscIn_->nextReportSec();
}

void LiveShow::tick(double nowSec) {
  if (oscIn_) oscIn_->report(nowSec);
  if (page_) page_->publish(engine_->published(), nowSec);
}

void LiveShow::tellOutputs() {
  // Each run is told afresh (a session's first count included), whatever the last one ended with.
  if (!engine_->published().running) {
    // Without this reset, a session told with 2 peers that restarts with 2 would get no line. It
    // takes effect only if a call falls between the stop and the next start.
    outputsLog_ = OutputsLog();
    return;
  }
  const std::vector<std::string> lines = outputsLog_.update(engine_->published().outputs);
  for (const std::string& line : lines) err_ << line << '\n';
  if (!lines.empty()) err_ << std::flush;
}

// Both pointers are null afterwards, so tick does nothing and later starts carry page = false.
void LiveShow::closeControls() {
  if (oscIn_) oscIn_->reportNow();
  oscIn_.reset();
  page_.reset();
}

const PublishedState& LiveShow::published() const { return engine_->published(); }

void LiveShow::setObserver(std::function<void()> observer) { engine_->setObserver(std::move(observer)); }

void LiveShow::start(StartRequest request) { engine_->start(withPage(std::move(request))); }

void LiveShow::stop() { engine_->stop(); }

void LiveShow::resync() { engine_->resync(); }

void LiveShow::command(const Command& command) { engine_->command(command); }

void LiveShow::setStartSource(std::function<StartRequest()> source) {
  // An empty source is passed on as null: wrapped in the lambda it would look set, and throw when
  // called.
  if (!source) {
    engine_->setStartSource(nullptr);
    return;
  }
  // The page is looked up at each call, so one opened or closed later still counts.
  engine_->setStartSource([this, source = std::move(source)] { return withPage(source()); });
}

StartRequest LiveShow::withPage(StartRequest request) const {
  request.page = page_ != nullptr;
  return request;
}

}  // namespace ostinel
