#pragma once
// One WebSocket connection of the double: Arena's greeting, then triggers read and answered.

#include <utility>  // before Asio: boost/asio/awaitable.hpp uses std::exchange

#include <boost/asio/ip/tcp.hpp>

namespace ostinel::arena_double {

struct DoubleState;
struct UpgradeRequest;  // tools/arena_double/http_message.h

/// Accepts the upgrade `request` on `socket` and serves WebSocket connection `number` (1-based)
/// on the socket's io thread until it closes; `state` outlives the io thread's work.
void startWsSession(DoubleState& state, boost::asio::ip::tcp::socket socket, int number, UpgradeRequest request);

}  // namespace ostinel::arena_double
