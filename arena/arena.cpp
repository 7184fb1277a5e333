// Arena's web API over libcurl: blocking exchanges, composition and tempo reads, throttled writes,
// and the trigger's composition look-up (the WebSocket work is in ws_trigger.cpp).
#include "arena/arena.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include <nlohmann/json.hpp>

#include "arena/composition_reader.h"
#include "arena/ws_trigger.h"
#include "common/number_text.h"

namespace ostinel {

namespace {

using nlohmann::json;

constexpr std::size_t maxIdleHandles = 2;  // the tracking thread's and the resync thread's

// Longest a press holds its frames back: two bars at the slowest tempo followed, seconds.
constexpr double longestFramesWaitSec = 16.0;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

bool curlReady() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// An answer as it arrives, and the exchange it arrives on.
struct Answer {
  CURL* handle = nullptr;
  std::string body;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  std::string* body = &answer->body;
  const std::size_t n = size * count;
  if (body->empty()) {
    // Room for an announced length at once: growing by doubling would hold one and a half times it.
    curl_off_t announced = -1;
    if (curl_easy_getinfo(answer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0 && static_cast<std::uint64_t>(announced) <= maxAnswerBytes) {
      body->reserve(static_cast<std::size_t>(announced));
    }
  }
  // Arena's composition is far smaller; a larger answer is refused (returning less aborts it).
  if (n > maxAnswerBytes - std::min(body->size(), maxAnswerBytes)) return 0;
  body->append(data, n);
  return n;
}

// The parameter id as Arena's path spells it: an integral id as plain decimal digits.
std::string idText(const json& id) {
  if (id.is_number_unsigned()) return std::to_string(id.get<std::uint64_t>());
  if (id.is_number_integer()) return std::to_string(id.get<std::int64_t>());
  const double d = id.get<double>();
  if (std::trunc(d) == d) {
    if (d == 0.0) return "0";
    return formatFixed(d, 0);  // exact digits of an integral double, no exponent
  }
  // No parameter has a fractional id; pass the number on as written so Arena can refuse it.
  return id.dump();
}

}  // namespace

struct Arena::Impl {
  // Idle curl handles, each keeping its connection to Arena alive. A caller takes one for the
  // length of its exchange, so no handle is ever used by two threads at once; a second concurrent
  // caller gets its own handle (and connection) instead of waiting up to 5 s behind the first.
  std::mutex poolMutex;
  std::vector<CurlPtr> idle;
  detail::WsTrigger ws;

  CurlPtr acquire() {
    {
      std::lock_guard lock(poolMutex);
      if (!idle.empty()) {
        CurlPtr h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    return CurlPtr(curl_easy_init());
  }

  void release(CurlPtr h) {
    std::lock_guard lock(poolMutex);
    if (idle.size() < maxIdleHandles) idle.push_back(std::move(h));
  }
};

Arena::Arena(std::string host, std::shared_ptr<const Clock> clock)
    : host_(std::move(host)),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()),
      impl_(std::make_unique<Impl>()) {}

Arena::~Arena() = default;

std::optional<std::string> Arena::exchange(const HttpRequest& request) {
  if (!curlReady()) return std::nullopt;
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers) {
    curl_slist* next = curl_slist_append(list, (name + ": " + value).c_str());
    if (next == nullptr) {
      curl_slist_free_all(list);
      return std::nullopt;
    }
    list = next;
  }
  const SlistPtr headers(list);

  CurlPtr handle = impl_->acquire();
  if (!handle) return std::nullopt;
  const double startedSec = clock_->nowSec();
  if (watcher_) watcher_({ArenaExchange::Phase::started, startedSec});
  CURL* h = handle.get();
  // Reset keeps the handle's live connection; every option is set afresh below.
  curl_easy_reset(h);

  const double timeoutSec =
      std::isfinite(request.timeoutSec) && request.timeoutSec > 0 ? request.timeoutSec : arenaTimeoutSec;
  const long timeoutMs = std::max(1L, std::lround(std::min(timeoutSec, 1e6) * 1000.0));
  Answer answer{h, {}};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);  // name, connect, send and answer together
  // A name look-up still running at the timeout is left to its thread: without this, curl joins it,
  // and a name server that never answers (glibc: 5 s, two attempts) doubles the 5 s.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");  // straight to Arena, whatever the environment says
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxAnswerBytes));  // when announced
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (request.method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.body->c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Set options point into this frame: drop them before the handle goes back to the pool.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  impl_->release(std::move(handle));

  const bool answered = rc == CURLE_OK && status > 0 && status <= 299;
  if (watcher_) watcher_({answered ? ArenaExchange::Phase::answered : ArenaExchange::Phase::unanswered, startedSec});
  if (!answered) return std::nullopt;
  return std::move(answer.body);  // empty when the answer had no body
}

std::optional<nlohmann::json> Arena::composition(std::string_view member) {
  if (!isValidAuthority(host_)) return std::nullopt;
  HttpRequest request;
  request.url = "http://" + host_ + "/api/v1/composition";
  const std::optional<std::string> bytes = exchange(request);
  if (!bytes) return std::nullopt;
  // Never a whole document: a hostile answer within the size cap would cost gigabytes as one.
  return readComposition(*bytes, member);
}

std::optional<double> Arena::tempo() {
  const std::optional<json> doc = composition("tempo");
  if (!doc) return std::nullopt;
  const auto tc = doc->find("tempocontroller");
  if (tc == doc->end() || !tc->is_object()) return std::nullopt;
  const auto t = tc->find("tempo");
  if (t == tc->end() || !t->is_object()) return std::nullopt;
  const auto value = t->find("value");
  if (value == t->end() || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

bool Arena::writeTempo(double bpm) {
  const std::optional<double> v = sendableTempo(bpm);
  if (!v || !isValidAuthority(host_)) return false;

  HttpRequest request;
  request.url = "http://" + host_ + "/api/v1/composition";
  request.method = "PUT";
  request.headers = {{"Content-Type", "application/json"}};
  try {
    json body;
    body["tempocontroller"]["tempo"]["value"] = *v;
    request.body = body.dump();
  } catch (const std::exception&) {
    // The request goes out without a body.
  }
  return exchange(request).has_value();
}

void Arena::trigger(const std::string& name, std::optional<double> framesAtSec) {
  const std::optional<json> doc = composition(name);
  if (!doc) return;
  const auto tc = doc->find("tempocontroller");
  if (tc == doc->end() || !tc->is_object()) return;
  const auto button = tc->find(name);
  if (button == tc->end() || !button->is_object()) return;
  const auto id = button->find("id");
  if (id == button->end() || !id->is_number()) return;

  const std::optional<Authority> authority = parseAuthority(host_);
  if (!authority) return;
  detail::WsPress press;
  press.host = authority->host;
  press.port = std::to_string(authority->port.value_or(80));
  press.hostHeader = (authority->ipv6 ? "[" + authority->host + "]" : authority->host) + ":" + press.port;
  press.target = "/api/v1";
  const std::string parameter = "/parameter/by-id/" + idText(*id);
  for (const bool value : {true, false})
    press.frames.push_back(json{{"action", "trigger"}, {"parameter", parameter}, {"value", value}}.dump());
  press.closeAfterSec = 1.0;
  if (framesAtSec && std::isfinite(*framesAtSec)) {
    // The client's clock is steady (the engine's, a fake one in tests): only the span from now counts.
    const double inSec = std::clamp(*framesAtSec - clock_->nowSec(), 0.0, longestFramesWaitSec);
    press.framesAt = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(inSec));
  }
  impl_->ws.send(std::move(press));
}

}  // namespace ostinel
