/*
 * Runs one WebSocket connection as a chain of callbacks with a single read or write pending at a
 * time. After the accept, greet queues three messages; writeNext sends the queue one by one and
 * starts a read once it is empty; onRead may queue a reply and goes back to writeNext. The pending
 * callback holds a shared_ptr to the session, so the session is freed when a failed step starts no
 * further one. The tempo and press data in DoubleState are touched under its mutex.
 */
#include "tools/arena_double/ws_session.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "tools/arena_double/composition.h"
#include "tools/arena_double/double_state.h"
#include "tools/arena_double/http_message.h"

namespace ostinel::arena_double {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(DoubleState& d, tcp::socket socket, int number) : d_(d), ws_(std::move(socket)), number_(number) {}

  void start(Request req) {
    // Caps a message at 65536 bytes; a longer one fails the read, which ends the session through
    // dropped.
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
      // One lock covers both reads, so the composition and the tempo update sent after it agree.
      std::lock_guard lock(d_.mutex);
      outbox_.push_back(d_.compositionLocked());
      tempoUpdate = tempoUpdateJson(d_.tempo);
    }
    outbox_.push_back(tempoUpdate);
    outbox_.push_back(opacityUpdateJson());
    writeNext();
  }

  void writeNext() {
    if (outbox_.empty()) {
      read();
      return;
    }
    ws_.text(true);
    // asio::buffer does not copy: the front string must stay in place until the handler runs, so
    // it is popped there and not here.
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
    // Taken first, so that logging and recording the frame don't delay the press time.
    const double atSec = steadyNowSec();
    if (ec) {
      dropped(ec);
      return;
    }
    DoubleFrame f;
    f.connection = number_;
    f.kind = DoubleFrame::Kind::received;
    f.binary = ws_.got_binary();
    f.text = beast::buffers_to_string(buffer_.data());
    // Reads append to buffer_, so without this the next message would begin with this one's bytes.
    buffer_.consume(buffer_.size());
    d_.log("ws#" + std::to_string(number_) + (f.binary ? " <- (binary) " : " <- ") + f.text);
    const std::string text = f.text;
    const bool binary = f.binary;
    d_.recordFrame(std::move(f));
    if (!binary) handleMessage(text, atSec);
    writeNext();
  }

  // A trigger message names a parameter by id; true then false on the resync id is one press,
  // made when the true arrived (`atSec`).
  void handleMessage(const std::string& text, double atSec) {
    const json msg = json::parse(text, nullptr, false);
    if (!msg.is_object()) return;
    const auto action = msg.find("action");
    if (action == msg.end() || !action->is_string() || *action != "trigger") return;
    const auto parameter = msg.find("parameter");
    std::optional<std::int64_t> id;
    if (parameter != msg.end() && parameter->is_string())
      id = parameterIdOfPath(parameter->get_ref<const std::string&>());
    if (!id) {
      // A missing, non-string or unknown path is answered with an error that echoes it;
      // {"action":"trigger"} gets a null path.
      outbox_.push_back(
          json{{"path", parameter != msg.end() ? *parameter : json()}, {"error", "Invalid parameter path"}}.dump());
      return;
    }
    const auto value = msg.find("value");
    if (*id != parameterIdOf("resync") || value == msg.end() || !value->is_boolean()) return;
    if (value->get<bool>()) {
      // A repeated true replaces the time: true at 1.0 s, true at 1.5 s and false at 1.6 s record
      // one press, at 1.5 s. A false with nothing armed is ignored.
      armed_ = atSec;
    } else if (armed_) {
      std::lock_guard lock(d_.mutex);
      d_.pressedAtSec.push_back(*std::exchange(armed_, std::nullopt));
      ++d_.presses;
      d_.log("resync pressed (" + std::to_string(d_.presses) + ")");
    }
  }

  DoubleState& d_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  int number_;
  std::optional<double> armed_;  // when the true of a press arrived
};

}  // namespace

// start calls shared_from_this, so a shared_ptr must own the session first. This temporary one
// ends with the statement, and the accept callback keeps the session alive.
void startWsSession(DoubleState& state, tcp::socket socket, int number, UpgradeRequest request) {
  std::make_shared<WsSession>(state, std::move(socket), number)->start(std::move(request.request));
}

}  // namespace ostinel::arena_double
