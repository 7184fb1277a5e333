/*
 * Serves one TCP connection as a chain of asynchronous steps: read a request, record it, apply the
 * faults, route it, write the answer and read again. Upgrade requests leave the chain, either
 * refused with 403 or handed with their socket to a WebSocket session. Records and knobs live in
 * the shared state under its mutex, which the route handlers take themselves, so it has to be free
 * when they are called. Under /double/ are control paths that the faults don't touch.
 */
#include "tools/arena_double/http_session.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <nlohmann/json.hpp>

#include "tools/arena_double/composition.h"
#include "tools/arena_double/double_state.h"
#include "tools/arena_double/http_message.h"
#include "tools/arena_double/ws_session.h"

namespace ostinel::arena_double {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

// Without a '?' find() gives npos and substr() keeps the whole target; "/api/v1?x=1" becomes
// "/api/v1".
std::string pathOf(beast::string_view target) {
  const std::string t(target.data(), target.size());
  return t.substr(0, t.find('?'));
}

using Response = http::response<http::string_body>;

Response makeResponse(const Request& req, http::status status, std::string body, const char* type) {
  Response res{status, req.version()};
  res.set(http::field::server, "ArenaDouble");
  if (!body.empty()) res.set(http::field::content_type, type);
  res.body() = std::move(body);
  res.keep_alive(req.keep_alive());
  // Sets Content-Length from the body, so it has to follow the body's assignment.
  res.prepare_payload();
  if (status == http::status::no_content) res.erase(http::field::content_length);  // 204 carries none
  return res;
}

// Lives as long as a pending handler holds its shared pointer; when a step starts no further
// operation, the session is destroyed and its socket closes. Only one read, write or wait is
// pending at a time, which is why single request, response and timer members are enough.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(DoubleState& d, tcp::socket socket) : d_(d), socket_(std::move(socket)), timer_(socket_.get_executor()) {}

  void start() { read(); }

 private:
  void read() {
    // A Beast parser handles one message, so each request gets a new one. buffer_ is kept, since
    // it may already hold the start of the next request.
    parser_.emplace();
    // Bodies over 1 MiB (1,048,576 bytes) end in onRead() as an error, which closes the
    // connection.
    parser_->body_limit(1 << 20);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      // The client closing between requests and a cancelled read are normal ends and are not
      // logged.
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
      // Remembers this request's place so that respond() can fill in its status later; until then
      // the record shows 0, and a dropped request keeps it.
      index_ = d_.requests.size();
      d_.requests.push_back({std::string(req_.method_string()), std::string(req_.target()), req_.body(),
                             std::string(req_[http::field::content_type]), 0, steadyNowSec()});
      // Only the composition path picks up delay and fault, so a stall can still be lifted through
      // /double/fault.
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
      // The wait is only a way to park the session: its handler owns the session and answers
      // whether the timer expires or is cancelled, as it ignores the error code.
      timer_.expires_after(std::chrono::hours(24 * 365));
      timer_.async_wait([self = shared_from_this()](beast::error_code) { self->respond(); });
      std::lock_guard lock(d_.mutex);
      // The weak pointer keeps this list from prolonging the session's life. Posting moves the
      // cancel to the io thread, which owns the timer, and returns at once, as the caller holds
      // the mutex.
      d_.stalled.push_back([weak = weak_from_this(), io = socket_.get_executor()] {
        asio::post(io, [weak] {
          if (auto self = weak.lock()) self->timer_.cancel();
        });
      });
      return;
    }
    if (delay > 0.0) {
      timer_.expires_after(
          std::chrono::duration_cast<asio::steady_timer::duration>(std::chrono::duration<double>(delay)));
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
      // Only accepted upgrades are counted, so connection numbers start at 1 without gaps from
      // refusals.
      number = refuse ? 0 : ++d_.webSockets;
    }
    if (refuse) {
      {
        std::lock_guard lock(d_.mutex);
        // Recorded with its status already set, because a refusal skips onRead()'s recording and
        // respond().
        d_.requests.push_back(
            {std::string(req_.method_string()), std::string(req_.target()), "", "", 403, steadyNowSec()});
      }
      d_.log("WebSocket upgrade on " + std::string(req_.target()) + " refused");
      res_ = makeResponse(req_, http::status::forbidden, "", "text/plain");
      // Makes write() shut down the sending side after the 403 instead of reading another request.
      res_.keep_alive(false);
      write();
      return;
    }
    d_.log("ws#" + std::to_string(number) + " opened on " + std::string(req_.target()));
    // The socket moves away and no handler is left pending here, so this session ends once the
    // call returns.
    startWsSession(d_, std::move(socket_), number, UpgradeRequest{std::move(req_)});
  }

  void respond() {
    // Runs before the lock below, because the handlers lock the same mutex.
    res_ = route();
    {
      std::lock_guard lock(d_.mutex);
      if (index_ < d_.requests.size()) d_.requests[index_].status = res_.result_int();
    }
    d_.log("  -> " + std::to_string(res_.result_int()));
    write();
  }

  void write() {
    // The response is a member because async_write needs it intact until the handler runs.
    http::async_write(socket_, res_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || !self->res_.keep_alive()) {
        beast::error_code ignored;
        self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      // The next request is read only after this answer is out, so pipelined requests are answered
      // in order.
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
    // Checked before the method, so a PUT under a set status changes nothing and is not added to
    // puts.
    if (d_.status != 0) {
      // 204 and 304 carry no body by definition.
      const bool empty = d_.status == 204 || d_.status == 304;
      return makeResponse(req_, static_cast<http::status>(d_.status),
                          empty ? "" : "{\"error\":\"status set by the test double\"}", "application/json");
    }
    if (req_.method() == http::verb::get) {
      return makeResponse(req_, http::status::ok, d_.compositionLocked(), "application/json");
    }
    if (req_.method() != http::verb::put) return makeResponse(req_, http::status::method_not_allowed, "", "text/plain");
    // A PUT carries only the members to change; the double applies the tempo and ignores the rest.
    const json doc = json::parse(req_.body(), nullptr, false);
    // With exceptions turned off, a parse error gives a discarded value, which is not an object
    // and so also ends here.
    if (!doc.is_object())
      return makeResponse(req_, http::status::bad_request, R"({"error":"Invalid JSON"})", "application/json");
    const json* value = nullptr;
    // If any level is missing or not an object, value stays null and the PUT gets 204 without a
    // change.
    if (auto tc = doc.find("tempocontroller"); tc != doc.end() && tc->is_object())
      if (auto t = tc->find("tempo"); t != tc->end() && t->is_object())
        if (auto v = t->find("value"); v != t->end()) value = &*v;
    if (value != nullptr) {
      if (!value->is_number())
        return makeResponse(req_, http::status::bad_request, R"({"error":"Invalid value"})", "application/json");
      const double bpm = value->get<double>();
      // Keeps what the client sent, while the tempo is clamped: with a maximum of 500, a PUT of
      // 700 records 700 and sets 500.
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
    // Logging under the lock is fine, since log() doesn't take the mutex.
    d_.log("tempo set by hand to " + json(d_.tempo).dump());
    return makeResponse(req_, http::status::no_content, "", "");
  }

  // POST /double/fault with "none", "stall", "drop" or "status 500" as body.
  Response setFault() {
    if (req_.method() != http::verb::post && req_.method() != http::verb::put)
      return makeResponse(req_, http::status::method_not_allowed, "", "text/plain");
    // Trailing line ends and spaces are cut, so "stall\n" from a command-line client still parses.
    std::string word = req_.body();
    while (!word.empty() && (word.back() == '\n' || word.back() == '\r' || word.back() == ' ')) word.pop_back();
    const std::optional<ArenaDouble::FaultSetting> setting = ArenaDouble::parseFault(word);
    if (!setting)
      return makeResponse(req_, http::status::bad_request, R"({"error":"Expected none, stall, drop or status NNN"})",
                          "application/json");
    {
      std::lock_guard lock(d_.mutex);
      // The released requests answer only after this lock is gone, so they see the new status too:
      // "status 500" after a stall answers the stalled ones with 500.
      d_.setFaultLocked(setting->fault);
      d_.status = setting->status;
    }
    d_.log("fault set to " + word);
    return makeResponse(req_, http::status::no_content, "", "");
  }

  Response state() {
    std::lock_guard lock(d_.mutex);
    const json s = {{"tempo", d_.tempo},           {"puts", d_.puts},
                    {"presses", d_.presses},       {"connections", d_.connections},
                    {"websockets", d_.webSockets}, {"requests", d_.requests.size()}};
    return makeResponse(req_, http::status::ok, s.dump(), "application/json");
  }

  // Held by reference, so the state has to outlive the session.
  DoubleState& d_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Request req_;
  Response res_;
  std::size_t index_ = 0;
};

}  // namespace

// The shared pointer has to exist before start(), because read() calls shared_from_this().
void startHttpSession(DoubleState& state, tcp::socket socket) {
  std::make_shared<HttpSession>(state, std::move(socket))->start();
}

}  // namespace ostinel::arena_double
