#pragma once
// One HTTP connection of the double: the composition, the double's own controls, and WebSocket
// upgrades handed on to a WebSocket session.

#include <utility>  // before Asio: boost/asio/awaitable.hpp uses std::exchange

#include <boost/asio/ip/tcp.hpp>

namespace ostinel::arena_double {

struct DoubleState;

/// Serves requests on `socket` on its io thread until the connection ends; `state` outlives the
/// io thread's work.
void startHttpSession(DoubleState& state, boost::asio::ip::tcp::socket socket);

}  // namespace ostinel::arena_double
