// The remote page's server over loopback: who gets in, what is bounded, what the clients get.
#include "remote/web_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/arena/test_support.h"
#include "tests/remote/web_client.h"

namespace ostinel {
namespace {

using test::exchange;
using test::getRequest;
using test::RawSocket;
using test::WsClient;

const std::string token = "0123456789abcdef0123456789abcdef";
constexpr std::string_view page = "<!doctype html><title>Ostinel</title>";

// The commands the server handed over, from its thread.
class Received {
 public:
  // The handler keeps a pointer to this object, so a Received must outlive the server it is given
  // to; the tests declare it before the server, which is then destroyed first.
  WebServer::CommandHandler handler() {
    return [this](Command c) {
      std::lock_guard lock(mutex_);
      commands_.push_back(std::move(c));
    };
  }
  // Returns a copy made under the lock, so a test can go through it while the server's thread adds
  // more.
  std::vector<Command> commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  std::size_t count() const { return commands().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<Command> commands_;
};

// Port 0 lets the system choose a free port, which the tests then ask of port(). A failure to open
// is recorded here and gives null, so each caller asserts the pointer before using it.
std::unique_ptr<WebServer> openServer(Received* received = nullptr, const std::string& host = "127.0.0.1") {
  auto opened = WebServer::open({host, 0, token, page}, received ? received->handler() : nullptr);
  if (auto* error = std::get_if<std::string>(&opened)) {
    ADD_FAILURE() << *error;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<WebServer>>(opened));
}

std::string withToken(std::string_view path) { return std::string(path) + "?token=" + token; }

TEST(WebServerHttp, AnswersOnlyWithTheRightToken) {
  const auto server = openServer();
  ASSERT_TRUE(server);
  struct Case {
    std::string target;
    bool upgrade;
    int status;
  };
  // The token is judged before the path and the upgrade: /nowhere gives 403 with a wrong token and
  // 404 with the right one, and /ws asks for an upgrade (426) only once the token is right. A
  // token given twice is refused even though both are right, and one character too many or a
  // capital in the parameter's name is refused as well.
  const Case cases[] = {
      {"/", false, 403},
      {"/?token=wrong", false, 403},
      {"/?token=", false, 403},
      {"/?token=" + token + "0", false, 403},
      {"/?token=" + token + "&token=" + token, false, 403},
      {"/?Token=" + token, false, 403},
      {"/nowhere?token=wrong", false, 403},  // nothing said about which paths exist
      {"/ws", true, 403},
      {"/ws?token=wrong", true, 403},
      {"/ws?token=" + token + "&token=" + token, true, 403},
      {"/?token=" + token, false, 200},
      {"/?lang=en&token=" + token, false, 200},
      {"/ws?token=" + token, true, 101},
      {"/ws?token=" + token, false, 426},
      {"/nowhere?token=" + token, false, 404},
      {"/ws/?token=" + token, true, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto reply = exchange(server->port(), getRequest(c.target, c.upgrade));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    // These three are expected on each answer, the refusals and the 101 included.
    EXPECT_EQ(reply->headers["cache-control"], "no-store");
    EXPECT_EQ(reply->headers["referrer-policy"], "no-referrer");
    EXPECT_EQ(reply->headers["x-content-type-options"], "nosniff");
    if (c.status == 200) {
      EXPECT_EQ(reply->body, page);
      EXPECT_EQ(reply->headers["content-type"], "text/html; charset=utf-8");
      const std::string policy = reply->headers["content-security-policy"];
      for (const char* part : {"default-src 'none'", "script-src 'unsafe-inline'", "style-src 'unsafe-inline'",
                               "font-src data:", "img-src data:", "connect-src 'self' ws://127.0.0.1;"})
        EXPECT_NE(policy.find(part), std::string::npos) << policy;
    } else {
      // This branch takes in the 101 too, which carries neither a page nor the headers that
      // describe one.
      EXPECT_EQ(reply->body, "");
      EXPECT_EQ(reply->headers.count("content-type"), 0u);
      EXPECT_EQ(reply->headers.count("content-security-policy"), 0u);
    }
  }
}

TEST(WebServerHttp, RefusesOtherMethodsBodiesAndOversizedRequests) {
  const auto server = openServer();
  ASSERT_TRUE(server);
  const std::string target = withToken("/");
  std::string manyFields, tooManyFields;
  // With N as the bound, the loop writes N - 1 fields and the Host line from getRequest makes N,
  // which must still pass. The two added below make N + 2.
  for (std::size_t i = 1; i < WebServer::maxHeaderFields; ++i) manyFields += "X-F" + std::to_string(i) + ": v\r\n";
  tooManyFields = manyFields + "X-Last: v\r\nX-Past: v\r\n";
  struct Case {
    std::string name;
    std::string request;
    int status;
  };
  // The POST without a token gets 403 and not 405, so the token is judged before the method. Both
  // kinds of body, with a length and chunked, get 413. In the size case the value alone is as long
  // as the whole request may be, so name and line ends take it past the bound.
  const Case cases[] = {
      {"post", "POST " + target + " HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", 405},
      {"head", "HEAD " + target + " HTTP/1.1\r\nHost: h\r\n\r\n", 405},
      {"post without the token", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", 403},
      {"body", getRequest(target, false, "Content-Length: 5\r\n") + "hello", 413},
      {"chunked body", getRequest(target, false, "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n", 413},
      {"header at the field bound", getRequest(target, false, manyFields), 200},
      {"header past the field bound", getRequest(target, false, tooManyFields), 431},
      {"header past the size bound",
       getRequest(target, false, "X-Big: " + std::string(WebServer::maxRequestBytes, 'a') + "\r\n"), 431},
      {"not HTTP", "\x16\x03\x01 hello\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = exchange(server->port(), c.request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    if (c.status != 200) {
      EXPECT_EQ(reply->body, "");
    }
  }
}

TEST(WebServerOpen, SaysWhyItCannotListen) {
  // Held open to the end of the test, so that its port is taken when the first two cases ask for
  // it.
  const auto first = openServer();
  ASSERT_TRUE(first);
  const std::string port = std::to_string(first->port());
  struct Case {
    WebServerOptions options;
    std::string message;
  };
  const Case cases[] = {
      {{"127.0.0.1", first->port(), token, page},
       "Remote page: can't listen on 127.0.0.1:" + port + ": Address already in use"},
      {{"", first->port(), token, page}, "Remote page: can't listen on 0.0.0.0:" + port + ": Address already in use"},
      {{"ostinel.local", 8000, token, page}, "Remote page: can't listen on ostinel.local:8000: not a numeric address"},
      {{"127.0.0.1", 0, "", page}, "Remote page: can't listen on 127.0.0.1:0: no access token"},
  };
  for (const Case& c : cases) {
    // Messages are compared whole, with the system's own error text at the end. A host name is
    // refused as not numeric instead of being looked up.
    const auto opened = WebServer::open(c.options, nullptr);
    ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << c.message;
    EXPECT_EQ(std::get<std::string>(opened), c.message);
  }
}

TEST(WebServerCommands, ArriveWithSourceWebAndTheClientsAddress) {
  struct Case {
    std::string bind;
    std::string connect;
  };
  const Case cases[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"", "127.0.0.1"}, {"", "::1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bind + " from " + c.connect);
    Received received;
    const auto server = openServer(&received, c.bind);
    ASSERT_TRUE(server);
    WsClient client(server->port(), withToken("/ws"), c.connect);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.write(R"({"command":"tempo","bpm":128.5})"));
    ASSERT_TRUE(test::waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.commands()[0], (Command{CommandKind::setTempo, 128.5, CommandSource::web, c.connect}));
  }
}

TEST(WebServerCommands, IgnoresWhatIsNotACommandAndClosesOnAnOversizedMessage) {
  Received received;
  const auto server = openServer(&received);
  ASSERT_TRUE(server);
  WsClient client(server->port(), withToken("/ws"));
  ASSERT_TRUE(client.connected());
  // A valid command, but in a binary frame: only text frames are read as commands. The two after
  // it are text without being commands. All three writes succeed and the connection stays open.
  EXPECT_TRUE(client.write(R"({"command":"tap"})", /*binary=*/true));
  EXPECT_TRUE(client.write("tap"));
  EXPECT_TRUE(client.write(R"({"command":"tempo","bpm":"fast"})"));
  EXPECT_TRUE(client.write(R"({"command":"half"})"));
  // Messages on one connection arrive in order, so half coming first shows that the three before
  // it were dropped and not merely late.
  ASSERT_TRUE(test::waitUntil([&] { return received.count() == 1; }));
  EXPECT_EQ(received.commands()[0].kind, CommandKind::halfTime);

  // One byte past the bound. The read that follows gives no message but takes in the close frame,
  // without which closeCode() would have nothing to tell; 1009 is WebSocket's code for a message
  // too big.
  EXPECT_TRUE(client.write(std::string(WebServer::maxFrameBytes + 1, ' ')));
  EXPECT_FALSE(client.read());
  EXPECT_TRUE(client.ended());
  EXPECT_EQ(client.closeCode(), 1009);
  EXPECT_TRUE(test::waitUntil([&] { return server->clients() == 0; }));

  WsClient next(server->port(), withToken("/ws"));  // the server itself goes on
  ASSERT_TRUE(next.connected());
  // The command is 17 bytes long, so this message ends 3 bytes under the bound. Leading spaces are
  // allowed in JSON, so it is still a tap.
  EXPECT_TRUE(next.write(std::string(WebServer::maxFrameBytes - 20, ' ') + R"({"command":"tap"})"));
  EXPECT_TRUE(test::waitUntil([&] { return received.count() == 2; }));
}

TEST(WebServerCommands, TakesAtMostTheRateFromEachClient) {
  Received received;
  const auto server = openServer(&received);
  ASSERT_TRUE(server);
  WsClient flooding(server->port(), withToken("/ws"));
  WsClient other(server->port(), withToken("/ws"));
  ASSERT_TRUE(flooding.connected() && other.connected());
  const auto rate = static_cast<std::size_t>(WebServer::maxCommandsPerSec);
  // Three times what a second allows, sent without a pause. The counts below hold if the whole
  // flood falls within one second.
  for (std::size_t i = 0; i < 3 * rate; ++i) ASSERT_TRUE(flooding.write(R"({"command":"tap"})"));
  ASSERT_TRUE(other.write(R"({"command":"resync"})"));
  // The allowed taps and the other client's single resync.
  ASSERT_TRUE(test::waitUntil([&] { return received.count() == rate + 1; }));
  // Time for any command beyond the bound to show up; without the wait, a late one would go
  // unseen.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto commands = received.commands();  // the rest dropped, and the other client not held back
  EXPECT_EQ(commands.size(), rate + 1);
  EXPECT_EQ(
      std::count_if(commands.begin(), commands.end(), [](const Command& c) { return c.kind == CommandKind::tap; }),
      rate);

  // Together with the 300 ms above, more than a second has passed since the flood. The count rises
  // by just one afterwards, so the dropped taps were not kept for later.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_TRUE(flooding.write(R"({"command":"tap"})"));  // a second on, taken again
  EXPECT_TRUE(test::waitUntil([&] { return received.count() == rate + 2; }));
}

TEST(WebServerState, FiftyClientsGetTheNewestStateAtConnectAndOnChange) {
  const auto server = openServer();
  ASSERT_TRUE(server);
  // Two states before anyone connects: a newcomer gets the second and never sees the first.
  server->publish(R"({"bpm":120})");
  server->publish(R"({"bpm":121})");
  std::vector<std::unique_ptr<WsClient>> clients;
  for (std::size_t i = 0; i < 50; ++i) {  // from as many hosts as one host's share asks
    const std::string from = "127.0.0." + std::to_string(1 + i / WebServer::maxConnectionsPerAddress);
    clients.push_back(std::make_unique<WsClient>(server->port(), withToken("/ws"), "127.0.0.1", from));
    ASSERT_TRUE(clients.back()->connected());
  }
  EXPECT_TRUE(test::waitUntil([&] { return server->clients() == 50; }));
  // Reading 121 from each client first makes 122 the next message that each can get.
  for (auto& c : clients) EXPECT_EQ(c->read(), R"({"bpm":121})");
  server->publish(R"({"bpm":122})");
  for (auto& c : clients) EXPECT_EQ(c->read(), R"({"bpm":122})");
  server->publish(R"({"bpm":122})");  // unchanged: nothing sent
  // Silence for 0.3 s is taken as nothing sent.
  EXPECT_FALSE(clients.front()->read(0.3));
  // Drops the connections without a WebSocket close, which the server has to notice by itself for
  // its count to reach 0.
  clients.clear();
  EXPECT_TRUE(test::waitUntil([&] { return server->clients() == 0; }));
}

TEST(WebServerState, SendsOnlyTheNewestAtMostEverySendInterval) {
  const auto server = openServer();
  ASSERT_TRUE(server);
  WsClient client(server->port(), withToken("/ws"));
  ASSERT_TRUE(client.connected());
  const auto t0 = std::chrono::steady_clock::now();
  constexpr int published = 300;
  // At 2 ms apart this takes at least 0.6 s. The client reads nothing meanwhile; what was sent
  // waits in the connection.
  for (int i = 1; i <= published; ++i) {
    server->publish(std::to_string(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<int> got;
  // Ends only when 300 arrives: a state published between two sends may be skipped, but the last
  // one must still come.
  while (got.empty() || got.back() != published) {
    const auto message = client.read(1);
    ASSERT_TRUE(message);
    got.push_back(std::stoi(*message));
  }
  const double elapsedSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // One send per interval that passed, with two to spare for the sends at either end.
  EXPECT_LE(got.size(), static_cast<std::size_t>(elapsedSec / WebServer::sendEverySec) + 2);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
}

// The status of the answer to `request` sent from 127.0.0.`from`; 0 when the connection ends without one.
int statusFrom(std::uint16_t port, std::uint8_t from, const std::string& request) {
  // Closed on return, so a call leaves no connection behind, not even after a 101.
  RawSocket client(port, 0, from);
  if (!client.connected() || !client.send(request)) return 0;
  const std::string header = client.readHeader(10);
  // The text before the status is 9 characters long, and atoi stops at the space after the number:
  // "HTTP/1.1 200 OK" gives 200.
  return header.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(header.c_str() + 9) : 0;
}

TEST(WebServerConnections, ANewcomerTakesThePlaceOfTheOldestFromTheBusiestAddress) {
  const auto server = openServer();
  ASSERT_TRUE(server);
  // Every place for a connection yet to show its token, held idle: 127.0.0.2 to .4 their whole share, .5
  // and .6 the rest between them.
  constexpr std::size_t share = WebServer::maxConnectionsPerAddress;
  std::vector<std::unique_ptr<RawSocket>> held;
  for (std::size_t i = 0; i < WebServer::maxWaitingConnections; ++i) {
    // With a share of s, the first 3s connections go to .2, .3 and .4 in blocks of s; after that
    // even and odd i alternate between .5 and .6. So held[0] is the oldest of .2 and held[share]
    // the oldest of .3.
    const std::size_t host = i < 3 * share ? 2 + i / share : 5 + i % 2;
    held.push_back(std::make_unique<RawSocket>(server->port(), 0, static_cast<std::uint8_t>(host)));
    ASSERT_TRUE(held.back()->connected());
  }
  // All places are taken, and .2, .3 and .4 hold equally many, so the oldest connection among them
  // has to go.
  EXPECT_EQ(statusFrom(server->port(), 9, getRequest(withToken("/"))), 200);
  EXPECT_TRUE(held[0]->closesWithin(2));   // 127.0.0.2's first
  // Fills the server again; otherwise the next newcomer would find a free place and push nobody
  // out.
  RawSocket refill(server->port(), 0, 7);  // the place the answered one left
  ASSERT_TRUE(refill.connected());
  EXPECT_EQ(statusFrom(server->port(), 9, getRequest("/")), 403);
  EXPECT_TRUE(held[share]->closesWithin(2));  // then 127.0.0.3's first: .2 holds fewer now
  // Every fifth connection is sampled, at 0.05 s each, to keep the test short. The start at 1
  // passes over held[0], and the skip passes over held[share]; both are closed by now.
  for (std::size_t i = 1; i < held.size(); i += 5) {
    if (i == share) continue;
    EXPECT_FALSE(held[i]->closesWithin(0.05)) << i;
  }
}

TEST(WebServerConnections, TheTokenHoldersRequestsAllPassWhileOtherAddressesHoldAndFail) {
  const auto server = openServer();
  ASSERT_TRUE(server);
  // Eight hosts hold idle connections, twice what the server keeps, and open new ones as fast as they can;
  // four more send requests without the token.
  constexpr std::uint8_t firstIdle = 2, idleHosts = 8, firstTokenless = firstIdle + idleHosts, tokenlessHosts = 4;
  std::vector<std::unique_ptr<RawSocket>> held;
  for (std::size_t i = 0; i < 2 * WebServer::maxWaitingConnections; ++i) {
    held.push_back(
        std::make_unique<RawSocket>(server->port(), 0, static_cast<std::uint8_t>(firstIdle + i % idleHosts)));
    // An unfinished request line, so each of these goes on waiting for the rest of its head.
    ASSERT_TRUE(held.back()->send("GET /?token="));
  }
  std::atomic<bool> attacking{true};
  std::thread idle([&] {
    for (std::size_t i = 0; attacking; ++i) {
      const auto from = static_cast<std::uint8_t>(firstIdle + i % idleHosts);
      // The new connection is made before the old one in its slot is closed, so the pressure on
      // the places doesn't let up. From here until the join, `held` belongs to this thread.
      held[i % held.size()] = std::make_unique<RawSocket>(server->port(), 0, from);
      held[i % held.size()]->send("GET /");
    }
  });
  std::thread tokenless([&] {
    for (std::size_t i = 0; attacking; ++i)
      statusFrom(server->port(), static_cast<std::uint8_t>(firstTokenless + i % tokenlessHosts),
                 getRequest("/?token=guess"));
  });

  constexpr int requests = 52;
  int answered = 0;
  for (int i = 0; i < requests; ++i) {
    // Even requests ask for the page and expect 200, odd ones for the socket and expect 101.
    const bool socket = i % 2 == 1;
    // Counted here and checked after the joins: a fatal assertion in this loop would return with
    // the threads still running, and destroying a running std::thread ends the program.
    answered +=
        statusFrom(server->port(), 1, getRequest(withToken(socket ? "/ws" : "/"), socket)) == (socket ? 101 : 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // spread through the churn
  }
  attacking = false;
  idle.join();
  tokenless.join();
  EXPECT_EQ(answered, requests);
}

TEST(WebServerConnections, AnAddressPastItsFailedTokensIsRefusedForAWhileAndNoOtherIs) {
  WebServerOptions options{"127.0.0.1", 0, token, page};
  // Shortened so that the test can wait for it to pass. The failures and the refusals after them
  // have to fit within this second.
  options.failedTokenWindowSec = 1;
  auto opened = WebServer::open(options, nullptr);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<WebServer>>(opened));
  const auto& server = std::get<std::unique_ptr<WebServer>>(opened);
  constexpr std::uint8_t guessing = 2, other = 3;
  // Differs from the token in its last character only.
  const std::string wrong = getRequest("/?token=0123456789abcdef0123456789abcdee");
  // Even turns send something that isn't HTTP (400), odd ones a wrong token (403). Both count as
  // failures, since the address reaches its bound only with the two together.
  for (std::size_t i = 0; i < WebServer::maxFailedTokensPerAddress; ++i)
    ASSERT_EQ(statusFrom(server->port(), guessing, i % 2 ? wrong : "\x16\x03 not http\r\n\r\n"), i % 2 ? 403 : 400);
  EXPECT_EQ(statusFrom(server->port(), guessing, wrong), 0);  // closed before a byte is read
  // The right token doesn't help here: the address is refused, whatever it sends.
  EXPECT_EQ(statusFrom(server->port(), guessing, getRequest(withToken("/"))), 0);
  EXPECT_EQ(statusFrom(server->port(), other, wrong), 403);
  EXPECT_EQ(statusFrom(server->port(), 1, getRequest(withToken("/"))), 200);
  // A window on, the address is heard again.
  EXPECT_TRUE(test::waitUntil([&] { return statusFrom(server->port(), guessing, getRequest(withToken("/"))) == 200; }));
}

TEST(WebServerConnections, DropsAClientWhoseHeadIsLate) {
  WebServerOptions options{"127.0.0.1", 0, token, page};
  // Short, so the test needs no long wait; the tests that use openServer() keep the default.
  options.headDeadlineSec = 0.3;
  auto opened = WebServer::open(options, nullptr);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<WebServer>>(opened));
  const auto& server = std::get<std::unique_ptr<WebServer>>(opened);
  RawSocket trickling(server->port());
  RawSocket silent(server->port());
  ASSERT_TRUE(trickling.send("GET /?token=" + token + " HTTP/1.1\r\n"));
  // Header lines keep coming after about 100 and 200 ms, but never the blank line that ends the
  // head. The result of send is left alone because the server may have closed already.
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    trickling.send("X-A: b\r\n");
  }
  EXPECT_TRUE(trickling.closesWithin(5));
  EXPECT_TRUE(silent.closesWithin(5));
  EXPECT_EQ(statusFrom(server->port(), 1, getRequest(withToken("/"))), 200);
}

TEST(WebServerConnections, OneHostHoldingIdleConnectionsLeavesRoomForTheOthers) {
  const auto server = openServer();
  ASSERT_TRUE(server);
  constexpr std::uint8_t hostile = 2;
  std::vector<std::unique_ptr<RawSocket>> held;
  // Fills this address's whole share while the server as a whole still has room.
  for (std::size_t i = 0; i < WebServer::maxConnectionsPerAddress; ++i) {
    held.push_back(std::make_unique<RawSocket>(server->port(), 0, hostile));
    ASSERT_TRUE(held.back()->connected());
  }
  RawSocket extra(server->port(), 0, hostile);
  // Here the newcomer itself is closed and the oldest stays, unlike on a full server, where a
  // newcomer from another address pushes out an older connection.
  EXPECT_TRUE(extra.closesWithin(2));
  EXPECT_FALSE(held.front()->closesWithin(0.2));
  const auto answer = exchange(server->port(), getRequest(withToken("/")), 2);  // from 127.0.0.1
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST(WebServerLifetime, ClosesEveryConnectionWhateverItsState) {
  auto server = openServer();
  ASSERT_TRUE(server);
  // One MiB, far more than the 4096-byte receive buffer asked for below, so that a send to the
  // stalled client is still under way when the server goes.
  server->publish(std::string(1 << 20, 'x'));
  WsClient reading(server->port(), withToken("/ws"));
  RawSocket stalled(server->port(), 4096);
  ASSERT_TRUE(stalled.send(getRequest(withToken("/ws"), true)));
  EXPECT_NE(stalled.readHeader().find(" 101 "), std::string::npos);
  RawSocket midRequest(server->port());
  // The head is left unfinished, so this connection is neither answered nor a client yet.
  ASSERT_TRUE(midRequest.send("GET /ws?token=" + token + " HTTP/1.1\r\nUpgrade: websocket\r\n"));
  RawSocket idle(server->port());
  ASSERT_TRUE(reading.connected());
  // Two are counted, the WebSocket clients; the unfinished request and the idle connection are not
  // among them.
  ASSERT_TRUE(test::waitUntil([&] { return server->clients() == 2; }));

  // Destroys the server with the four connections in four different states. The other ends are
  // checked only afterwards, so each close comes from this line.
  server.reset();
  EXPECT_TRUE(midRequest.closesWithin(2));
  EXPECT_TRUE(idle.closesWithin(2));
  EXPECT_TRUE(stalled.closesWithin(2));
  // Takes whatever state had already arrived. The loop would also stop on a timeout, so ended()
  // then tells a closed connection from a silent one.
  while (reading.read(2)) {}
  EXPECT_TRUE(reading.ended());
}

}  // namespace
}  // namespace ostinel
