// The Arena test double's server: one io_context thread, asynchronous Beast sessions.
#include <utility>  // before Asio: boost/asio/awaitable.hpp uses std::exchange

#include "tools/arena_double/arena_double.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "common/tempo_rules.h"

namespace ostinel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

double steadyNowSec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr const char* parameterPrefix = "/parameter/by-id/";

double clampTempo(double bpm) { return std::clamp(bpm, minTempoBpm, maxTempoBpm); }

std::string pathOf(beast::string_view target) {
  const std::string t(target.data(), target.size());
  return t.substr(0, t.find('?'));
}

}  // namespace

struct ArenaDouble::Impl {
  // The tempo controller's parameters, as Arena numbers them: 13-digit ids beyond 32 bits.
  struct Param {
    const char* name;
    std::int64_t id;
  };
  static constexpr Param params[] = {
      {"tempo", 1824357891293},     {"tempo_pull", 1824357891301}, {"tempo_push", 1824357891302},
      {"tempo_tap", 1824357891303}, {"resync", 1824357891304},
  };

  Options options;

  mutable std::mutex mutex;  // guards everything below up to the io_context
  double tempo = defaultTempoBpm;
  std::vector<double> puts;
  std::vector<DoubleRequest> requests;
  std::vector<DoubleFrame> frames;
  int presses = 0;
  int connections = 0;
  int webSockets = 0;
  double delaySec = 0.0;
  ArenaDouble::Fault fault = ArenaDouble::Fault::none;
  std::vector<std::function<void()>> stalled;  // each releases one stalled request (io thread)
  int status = 0;
  std::optional<std::string> raw;
  bool refuseWebSocket = false;

  bool listening = false;
  std::uint16_t port = 0;

  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};
  std::thread thread;

  explicit Impl(Options o) : options(std::move(o)), tempo(clampTempo(options.tempo)) {}

  void log(const std::string& line) const {
    if (!options.log) return;
    std::fprintf(stderr, "arena_double: %s\n", line.c_str());
    std::fflush(stderr);
  }

  std::optional<std::int64_t> idOf(std::string_view name) const {
    for (const auto& p : params)
      if (name == p.name) return p.id;
    return std::nullopt;
  }

  bool knownId(std::int64_t id) const {
    return std::any_of(std::begin(params), std::end(params), [id](const Param& p) { return p.id == id; });
  }

  // Call with the mutex held.
  json compositionLocked() const {
    json view = {{"control_type", "spinner"}, {"display_units", "bpm"}, {"step", 0.01}, {"multiplier", 1}};
    json tc = json::object();
    tc["tempo"] = {{"id", params[0].id}, {"valuetype", "ParamRange"}, {"min", minTempoBpm}, {"max", maxTempoBpm},
                   {"in", minTempoBpm},     {"out", maxTempoBpm},          {"value", tempo}, {"view", view}};
    for (std::size_t i = 1; i < std::size(params); ++i)
      tc[params[i].name] = {{"id", params[i].id}, {"valuetype", "ParamEvent"}, {"view", {{"control_type", "event"}}}};
    json layer = {{"id", 1824357890001}, {"name", {{"value", "Layer #"}}}, {"clips", json::array()}};
    return {{"name", {{"id", 1824357890000}, {"valuetype", "ParamString"}, {"value", "Double composition"}}},
            {"layers", json::array({layer})},
            {"columns", json::array({{{"id", 1824357890100}, {"name", {{"value", "Column #"}}}}})},
            {"decks", json::array({{{"id", 1824357890200}, {"name", {{"value", "Deck 1"}}}, {"selected", true}}})},
            {"tempocontroller", tc}};
  }

  std::string compositionText() const {
    std::lock_guard lock(mutex);
    if (raw) return *raw;
    return compositionLocked().dump();
  }

  void recordFrame(DoubleFrame f) {
    f.atSec = steadyNowSec();
    std::lock_guard lock(mutex);
    frames.push_back(std::move(f));
  }

  void accept();

  // Call with the mutex held: the requests stalled so far get their answers, on the io thread.
  void setFaultLocked(ArenaDouble::Fault f) {
    fault = f;
    if (f == ArenaDouble::Fault::stall || stalled.empty()) return;
    asio::post(io, [releases = std::exchange(stalled, {})] {
      for (const auto& release : releases) release();
    });
  }
};

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response makeResponse(const Request& req, http::status status, std::string body, const char* type) {
  Response res{status, req.version()};
  res.set(http::field::server, "ArenaDouble");
  if (!body.empty()) res.set(http::field::content_type, type);
  res.body() = std::move(body);
  res.keep_alive(req.keep_alive());
  res.prepare_payload();
  if (status == http::status::no_content) res.erase(http::field::content_length);  // 204 carries none
  return res;
}

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(ArenaDouble::Impl& d, tcp::socket socket, int number)
      : d_(d), ws_(std::move(socket)), number_(number) {}

  void start(Request req) {
    ws_.read_message_max(1 << 16);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "ArenaDouble"); }));
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) {
        self->d_.log("ws#" + std::to_string(self->number_) + " accept failed: " + ec.message());
        return;
      }
      self->greet();
    });
  }

 private:
  // Arena sends its state unasked on every new connection, then updates.
  void greet() {
    std::string tempoUpdate;
    {
      std::lock_guard lock(d_.mutex);
      outbox_.push_back(d_.raw ? *d_.raw : d_.compositionLocked().dump());
      tempoUpdate = json{{"path", "/composition/tempocontroller/tempo"},
                         {"id", ArenaDouble::Impl::params[0].id},
                         {"valuetype", "ParamRange"},
                         {"value", d_.tempo}}
                        .dump();
    }
    outbox_.push_back(tempoUpdate);
    outbox_.push_back(json{{"path", "/composition/layers/1/video/opacity"},
                           {"id", 1824357890002},
                           {"valuetype", "ParamRange"},
                           {"value", 1.0}}
                          .dump());
    writeNext();
  }

  void writeNext() {
    if (outbox_.empty()) {
      read();
      return;
    }
    ws_.text(true);
    ws_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->dropped(ec);
        return;
      }
      DoubleFrame f;
      f.connection = self->number_;
      f.kind = DoubleFrame::Kind::sent;
      f.text = std::move(self->outbox_.front());
      self->outbox_.pop_front();
      self->d_.recordFrame(std::move(f));
      self->writeNext();
    });
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void dropped(beast::error_code ec) {
    DoubleFrame f;
    f.connection = number_;
    if (ec == websocket::error::closed) {
      f.kind = DoubleFrame::Kind::close;
      f.closeCode = ws_.reason().code;
      d_.log("ws#" + std::to_string(number_) + " closed by the client with code " + std::to_string(f.closeCode));
    } else {
      f.kind = DoubleFrame::Kind::drop;
      f.text = ec.message();
      d_.log("ws#" + std::to_string(number_) + " dropped: " + ec.message());
    }
    d_.recordFrame(std::move(f));
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      dropped(ec);
      return;
    }
    DoubleFrame f;
    f.connection = number_;
    f.kind = DoubleFrame::Kind::received;
    f.binary = ws_.got_binary();
    f.text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    d_.log("ws#" + std::to_string(number_) + (f.binary ? " <- (binary) " : " <- ") + f.text);
    const std::string text = f.text;
    const bool binary = f.binary;
    d_.recordFrame(std::move(f));
    if (!binary) handleMessage(text);
    writeNext();
  }

  // A trigger message names a parameter by id; true then false on the resync id is one press.
  void handleMessage(const std::string& text) {
    const json msg = json::parse(text, nullptr, false);
    if (!msg.is_object()) return;
    const auto action = msg.find("action");
    if (action == msg.end() || !action->is_string() || *action != "trigger") return;
    const auto parameter = msg.find("parameter");
    std::optional<std::int64_t> id;
    if (parameter != msg.end() && parameter->is_string()) {
      const std::string& p = parameter->get_ref<const std::string&>();
      const std::string prefix = parameterPrefix;
      if (p.size() > prefix.size() && p.size() <= prefix.size() + 18 && p.compare(0, prefix.size(), prefix) == 0 &&
          std::all_of(p.begin() + static_cast<std::ptrdiff_t>(prefix.size()), p.end(),
                      [](char c) { return c >= '0' && c <= '9'; })) {
        const std::int64_t n = std::stoll(p.substr(prefix.size()));
        if (d_.knownId(n)) id = n;
      }
    }
    if (!id) {
      outbox_.push_back(json{{"path", parameter != msg.end() ? *parameter : json()},
                             {"error", "Invalid parameter path"}}
                            .dump());
      return;
    }
    const auto value = msg.find("value");
    if (*id != d_.idOf("resync") || value == msg.end() || !value->is_boolean()) return;
    if (value->get<bool>()) {
      armed_ = true;
    } else if (armed_) {
      armed_ = false;
      std::lock_guard lock(d_.mutex);
      ++d_.presses;
      d_.log("resync pressed (" + std::to_string(d_.presses) + ")");
    }
  }

  ArenaDouble::Impl& d_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  int number_;
  bool armed_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(ArenaDouble::Impl& d, tcp::socket socket) : d_(d), socket_(std::move(socket)), timer_(d.io) {}

  void start() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(1 << 20);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      if (ec != http::error::end_of_stream && ec != asio::error::operation_aborted)
        d_.log("http connection ends: " + ec.message());
      beast::error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_both, ignored);
      return;
    }
    req_ = parser_->release();
    if (websocket::is_upgrade(req_)) {
      upgrade();
      return;
    }
    const std::string path = pathOf(req_.target());
    double delay = 0.0;
    ArenaDouble::Fault fault = ArenaDouble::Fault::none;
    {
      std::lock_guard lock(d_.mutex);
      index_ = d_.requests.size();
      d_.requests.push_back({std::string(req_.method_string()), std::string(req_.target()), req_.body(),
                             std::string(req_[http::field::content_type]), 0, steadyNowSec()});
      if (path == "/api/v1/composition") {
        delay = d_.delaySec;
        fault = d_.fault;
      }
    }
    d_.log(std::string(req_.method_string()) + " " + std::string(req_.target()) +
           (req_.body().empty() ? "" : " " + req_.body()));
    if (fault == ArenaDouble::Fault::drop) {
      d_.log("  -> dropped");
      beast::error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_both, ignored);
      socket_.close(ignored);
      return;
    }
    if (fault == ArenaDouble::Fault::stall) {
      // Keeps the session (and its connection) alive without an answer until the fault is lifted.
      d_.log("  -> stalled");
      timer_.expires_after(std::chrono::hours(24 * 365));
      timer_.async_wait([self = shared_from_this()](beast::error_code) { self->respond(); });
      std::lock_guard lock(d_.mutex);
      d_.stalled.push_back([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->timer_.cancel();
      });
      return;
    }
    if (delay > 0.0) {
      timer_.expires_after(std::chrono::duration_cast<asio::steady_timer::duration>(std::chrono::duration<double>(delay)));
      timer_.async_wait([self = shared_from_this()](beast::error_code) { self->respond(); });
    } else {
      respond();
    }
  }

  void upgrade() {
    bool refuse;
    int number;
    {
      std::lock_guard lock(d_.mutex);
      refuse = d_.refuseWebSocket || pathOf(req_.target()) != "/api/v1";
      number = refuse ? 0 : ++d_.webSockets;
    }
    if (refuse) {
      {
        std::lock_guard lock(d_.mutex);
        d_.requests.push_back({std::string(req_.method_string()), std::string(req_.target()), "", "", 403,
                               steadyNowSec()});
      }
      d_.log("WebSocket upgrade on " + std::string(req_.target()) + " refused");
      res_ = makeResponse(req_, http::status::forbidden, "", "text/plain");
      res_.keep_alive(false);
      write();
      return;
    }
    d_.log("ws#" + std::to_string(number) + " opened on " + std::string(req_.target()));
    std::make_shared<WsSession>(d_, std::move(socket_), number)->start(std::move(req_));
  }

  void respond() {
    res_ = route();
    {
      std::lock_guard lock(d_.mutex);
      if (index_ < d_.requests.size()) d_.requests[index_].status = res_.result_int();
    }
    d_.log("  -> " + std::to_string(res_.result_int()));
    write();
  }

  void write() {
    http::async_write(socket_, res_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || !self->res_.keep_alive()) {
        beast::error_code ignored;
        self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  Response route() {
    const std::string path = pathOf(req_.target());
    if (path == "/api/v1/composition") return composition();
    if (path == "/double/tempo") return handTempo();
    if (path == "/double/state") return state();
    if (path == "/double/fault") return setFault();
    return makeResponse(req_, http::status::not_found, R"({"error":"Not found"})", "application/json");
  }

  Response composition() {
    std::lock_guard lock(d_.mutex);
    if (d_.status != 0) {
      // 204 and 304 carry no body by definition.
      const bool empty = d_.status == 204 || d_.status == 304;
      return makeResponse(req_, static_cast<http::status>(d_.status),
                          empty ? "" : "{\"error\":\"status set by the test double\"}", "application/json");
    }
    if (req_.method() == http::verb::get) {
      return makeResponse(req_, http::status::ok, d_.raw ? *d_.raw : d_.compositionLocked().dump(), "application/json");
    }
    if (req_.method() != http::verb::put)
      return makeResponse(req_, http::status::method_not_allowed, "", "text/plain");
    // A PUT carries only the members to change; the double applies the tempo and ignores the rest.
    const json doc = json::parse(req_.body(), nullptr, false);
    if (!doc.is_object()) return makeResponse(req_, http::status::bad_request, R"({"error":"Invalid JSON"})", "application/json");
    const json* value = nullptr;
    if (auto tc = doc.find("tempocontroller"); tc != doc.end() && tc->is_object())
      if (auto t = tc->find("tempo"); t != tc->end() && t->is_object())
        if (auto v = t->find("value"); v != t->end()) value = &*v;
    if (value != nullptr) {
      if (!value->is_number())
        return makeResponse(req_, http::status::bad_request, R"({"error":"Invalid value"})", "application/json");
      const double bpm = value->get<double>();
      d_.puts.push_back(bpm);
      d_.tempo = clampTempo(bpm);
    }
    return makeResponse(req_, http::status::no_content, "", "");
  }

  // POST /double/tempo with a number as body: the user changes the tempo by hand in Arena.
  Response handTempo() {
    std::lock_guard lock(d_.mutex);
    if (req_.method() == http::verb::get)
      return makeResponse(req_, http::status::ok, json(d_.tempo).dump(), "application/json");
    if (req_.method() != http::verb::post && req_.method() != http::verb::put)
      return makeResponse(req_, http::status::method_not_allowed, "", "text/plain");
    const json v = json::parse(req_.body(), nullptr, false);
    if (!v.is_number() || !std::isfinite(v.get<double>()))
      return makeResponse(req_, http::status::bad_request, R"({"error":"Expected a number"})", "application/json");
    d_.tempo = clampTempo(v.get<double>());
    d_.log("tempo set by hand to " + json(d_.tempo).dump());
    return makeResponse(req_, http::status::no_content, "", "");
  }

  // POST /double/fault with "none", "stall", "drop" or "status 500" as body.
  Response setFault() {
    if (req_.method() != http::verb::post && req_.method() != http::verb::put)
      return makeResponse(req_, http::status::method_not_allowed, "", "text/plain");
    std::string word = req_.body();
    while (!word.empty() && (word.back() == '\n' || word.back() == '\r' || word.back() == ' ')) word.pop_back();
    const std::optional<ArenaDouble::FaultSetting> setting = ArenaDouble::parseFault(word);
    if (!setting)
      return makeResponse(req_, http::status::bad_request, R"({"error":"Expected none, stall, drop or status NNN"})",
                          "application/json");
    {
      std::lock_guard lock(d_.mutex);
      d_.setFaultLocked(setting->fault);
      d_.status = setting->status;
    }
    d_.log("fault set to " + word);
    return makeResponse(req_, http::status::no_content, "", "");
  }

  Response state() {
    std::lock_guard lock(d_.mutex);
    const json s = {{"tempo", d_.tempo},       {"puts", d_.puts},
                    {"presses", d_.presses},   {"connections", d_.connections},
                    {"websockets", d_.webSockets}, {"requests", d_.requests.size()}};
    return makeResponse(req_, http::status::ok, s.dump(), "application/json");
  }

  ArenaDouble::Impl& d_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Request req_;
  Response res_;
  std::size_t index_ = 0;
};

}  // namespace

void ArenaDouble::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors or similar: try again shortly instead of spinning.
      log("accept failed: " + ec.message());
      acceptRetry.expires_after(std::chrono::milliseconds(50));
      acceptRetry.async_wait([this](beast::error_code e) {
        if (!e) accept();
      });
      return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    {
      std::lock_guard lock(mutex);
      ++connections;
    }
    log("connection " + std::to_string(connections));
    std::make_shared<HttpSession>(*this, std::move(socket))->start();
    accept();
  });
}

ArenaDouble::ArenaDouble() : ArenaDouble(Options{}) {}

ArenaDouble::ArenaDouble(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl& d = *impl_;
  beast::error_code ec;
  const auto address = asio::ip::make_address(d.options.bindAddress, ec);
  if (ec) {
    d.log("bad bind address " + d.options.bindAddress);
    return;
  }
  const tcp::endpoint endpoint{address, d.options.port};
  d.acceptor.open(endpoint.protocol(), ec);
  if (!ec) d.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) d.acceptor.bind(endpoint, ec);
  if (!ec) d.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    d.log("can't listen on " + d.options.bindAddress + ":" + std::to_string(d.options.port) + ": " + ec.message());
    beast::error_code ignored;
    d.acceptor.close(ignored);
    return;
  }
  d.port = d.acceptor.local_endpoint(ec).port();
  d.listening = true;
  d.accept();
  d.thread = std::thread([&d] {
    for (;;) {
      try {
        d.io.run();
        return;
      } catch (const std::exception& e) {
        // A handler must never take the server down: log and keep serving.
        d.log(std::string("error in a handler: ") + e.what());
      }
    }
  });
}

ArenaDouble::~ArenaDouble() {
  Impl& d = *impl_;
  if (d.thread.joinable()) {
    d.io.stop();
    d.thread.join();
  }
}

bool ArenaDouble::ok() const { return impl_->listening; }
std::uint16_t ArenaDouble::port() const { return impl_->port; }

std::string ArenaDouble::host() const {
  const std::string& a = impl_->options.bindAddress;
  const bool v6 = a.find(':') != std::string::npos;
  return (v6 ? "[" + a + "]" : a) + ":" + std::to_string(impl_->port);
}

double ArenaDouble::tempo() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tempo;
}

void ArenaDouble::setTempo(double bpm) {
  if (!std::isfinite(bpm)) return;
  std::lock_guard lock(impl_->mutex);
  impl_->tempo = clampTempo(bpm);
}

std::vector<double> ArenaDouble::puts() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->puts;
}

std::vector<DoubleRequest> ArenaDouble::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

int ArenaDouble::presses() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->presses;
}

int ArenaDouble::connectionCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

int ArenaDouble::webSocketCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->webSockets;
}

std::vector<DoubleFrame> ArenaDouble::frames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

std::optional<std::int64_t> ArenaDouble::parameterId(const std::string& name) const { return impl_->idOf(name); }

void ArenaDouble::setTempoUnchecked(double bpm) {
  std::lock_guard lock(impl_->mutex);
  impl_->tempo = bpm;
}

void ArenaDouble::setFault(Fault fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->setFaultLocked(fault);
}

void ArenaDouble::applyFault(const FaultSetting& setting) {
  std::lock_guard lock(impl_->mutex);
  impl_->setFaultLocked(setting.fault);
  impl_->status = setting.status;
}

std::optional<ArenaDouble::FaultSetting> ArenaDouble::parseFault(const std::string& word) {
  if (word == "none") return FaultSetting{Fault::none, 0};
  if (word == "stall") return FaultSetting{Fault::stall, 0};
  if (word == "drop") return FaultSetting{Fault::drop, 0};
  const std::string prefix = "status ";
  if (word.size() == prefix.size() + 3 && word.compare(0, prefix.size(), prefix) == 0 &&
      std::all_of(word.begin() + 7, word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int code = std::stoi(word.substr(prefix.size()));
    if (code >= 200 && code <= 599) return FaultSetting{Fault::none, code};
  }
  return std::nullopt;
}

void ArenaDouble::setDelay(double seconds) {
  std::lock_guard lock(impl_->mutex);
  impl_->delaySec = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
}

void ArenaDouble::setStatus(int code) {
  std::lock_guard lock(impl_->mutex);
  impl_->status = (code >= 200 && code <= 599) ? code : 0;
}

void ArenaDouble::setRawComposition(std::optional<std::string> body) {
  std::lock_guard lock(impl_->mutex);
  impl_->raw = std::move(body);
}

void ArenaDouble::setRefuseWebSocket(bool refuse) {
  std::lock_guard lock(impl_->mutex);
  impl_->refuseWebSocket = refuse;
}

std::string ArenaDouble::compositionText() const { return impl_->compositionText(); }

}  // namespace ostinel
