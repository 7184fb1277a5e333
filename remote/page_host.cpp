/*
 * Ties the web server to the engine. Commands arrive on the server's thread, go through the
 * hand-over and reach the engine on the main thread; state goes the other way, as JSON text, each
 * time publish is called. The two threads share the hand-over and the count of commands it
 * refused, which publish reads to report new drops.
 */
#include "remote/page_host.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <utility>
#include <variant>

#include "common/osc_in_address.h"
#include "common/printable_text.h"
#include "remote/page/page_state.h"
#include "remote/page/remote_page.h"
#include "remote/web_server.h"

namespace ostinel {

namespace {

// The address a phone on the LAN reaches this box at: the first IPv4 address of an interface that
// is up and not loopback; "localhost" on a box without one.
std::string lanAddress() {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return "localhost";
  std::string found;
  for (const ifaddrs* a = all; a && found.empty(); a = a->ifa_next) {
    // An interface can be listed without an address, so the null check must come before the family
    // is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text))
      found = text;
  }
  ::freeifaddrs(all);
  return found.empty() ? "localhost" : found;
}

}  // namespace

std::string webPageUrl(const std::string& host, std::uint16_t port, const std::string& token) {
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/?token=" + token;
}

PageHost::PageHost(std::ostream& err, std::shared_ptr<MainThread> main, EngineControl& engine)
    : err_(err),
      handOver_(std::move(main), [&engine](Command c) { engine.command(c); }),
      dropped_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

PageHost::~PageHost() {
  // The server's callback holds a plain pointer to handOver_. Destroying the server joins its
  // thread, so no push can be under way when the hand-over closes.
  server_.reset();  // no command after this
  handOver_.close();
}

PageHost::Opened PageHost::open(const std::string& address, const std::string& token, std::shared_ptr<MainThread> main,
                                EngineControl& engine, std::ostream& err) {
  Opened out;
  if (address.empty()) return out;
  const std::optional<OscInAddress> at = parseOscInAddress(address);
  if (!at) {
    out.error = "Remote page: \"" + printableText(address) + "\" is not " + listenAddressForm;
    return out;
  }
  std::unique_ptr<PageHost> self(new PageHost(err, std::move(main), engine));
  // Points into the heap object, so it stays valid when `self` is moved into `out.host` below.
  CommandHandOver* handOver = &self->handOver_;
  auto dropped = self->dropped_;
  auto opened =
      WebServer::open(WebServerOptions{.host = at->host, .port = at->port, .token = token, .page = remotePageHtml()},
                      [handOver, dropped](Command c) {
                        // Runs on the server's thread. A refused command is only counted here,
                        // since `err` belongs to the main thread; relaxed order is enough because
                        // no other data depends on the count.
                        if (!handOver->push(std::move(c))) dropped->fetch_add(1, std::memory_order_relaxed);
                      });
  if (auto* error = std::get_if<std::string>(&opened)) {
    out.error = std::move(*error);
    return out;
  }
  self->server_ = std::move(std::get<std::unique_ptr<WebServer>>(opened));
  self->url_ = webPageUrl(at->host.empty() ? lanAddress() : at->host, self->server_->port(), token);
  out.host = std::move(self);
  return out;
}

void PageHost::publish(const PublishedState& state, double nowSec) {
  server_->publish(pageStateJson(state, nowSec));
  const std::uint64_t dropped = dropped_->load(std::memory_order_relaxed);
  // The count only grows, so the difference is what is new: 7 dropped with 5 told reports 2, and
  // an unchanged count prints nothing.
  if (dropped != droppedTold_) {
    err_ << "Remote page: dropped " << dropped - droppedTold_ << " commands (more at once than the run takes)\n"
         << std::flush;
    droppedTold_ = dropped;
  }
}

}  // namespace ostinel
