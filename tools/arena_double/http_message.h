#pragma once
// Beast's HTTP request as the double's sessions pass it on; for their .cpp files only, so that
// the sessions' headers stay free of Beast.

#include <utility>  // before Asio: boost/asio/awaitable.hpp uses std::exchange

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace ostinel::arena_double {

using Request = boost::beast::http::request<boost::beast::http::string_body>;

/// The request that asked for a WebSocket upgrade, as the HTTP session read it.
struct UpgradeRequest {
  Request request;
};

}  // namespace ostinel::arena_double
