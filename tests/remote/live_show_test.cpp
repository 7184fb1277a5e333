// The show both viewers drive: what each start is told, its page's token and its outputs' lines.

#include "remote/live_show.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "remote/web_token.h"
#include "tests/support/fake_engine.h"
#include "tests/support/fake_main_thread.h"

namespace ostinel {
namespace {

// "127.0.0.1:PORT" with a loopback port (TCP, or UDP with `datagram`) that was free a moment ago.
std::string freeLoopback(bool datagram = false) {
  const int fd = ::socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return "127.0.0.1:" + std::to_string(port);
}

// Sends the OSC message `path` without arguments to loopback `address` ("127.0.0.1:PORT").
void sendOsc(const std::string& address, const std::string& path) {
  std::string packet = path;
  packet.append(4 - path.size() % 4, '\0');
  packet.append(",\0\0\0", 4);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(address.find(':') + 1))));
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
}

struct ShowFixture : ::testing::Test {
  ShowFixture() {
    auto owned = std::make_unique<test::FakeEngine>();
    engine = owned.get();
    show = std::make_unique<LiveShow>(std::move(owned), main, err, false);
  }
  std::shared_ptr<test::FakeMainThread> main = std::make_shared<test::FakeMainThread>();
  std::ostringstream err;
  test::FakeEngine* engine = nullptr;
  std::unique_ptr<LiveShow> show;
};

// The page is an output of its own: a start, from a viewer or from a command's start source, says
// whether it is served, so that a run with the page alone may start and one with nothing may not.
TEST_F(ShowFixture, EveryStartSaysWhetherThePageShowsTheRun) {
  show->setStartSource([] { return StartRequest{.host = "arena:8080"}; });
  show->start({});
  ASSERT_FALSE(show->openPage({.address = freeLoopback(), .token = "0123456789abcdef0123456789abcdef"}));
  ASSERT_TRUE(show->pageUrl().starts_with("http://127.0.0.1:")) << show->pageUrl();
  EXPECT_TRUE(show->pageUrl().ends_with("/?token=0123456789abcdef0123456789abcdef")) << show->pageUrl();
  show->start({});
  ASSERT_TRUE(engine->startSource);
  const StartRequest fromCommand = engine->startSource();
  show->closeControls();
  show->start({});

  ASSERT_EQ(engine->starts.size(), 3u);
  EXPECT_FALSE(engine->starts[0].page);
  EXPECT_TRUE(engine->starts[1].page);
  EXPECT_FALSE(engine->starts[2].page);
  EXPECT_TRUE(fromCommand.page);
  EXPECT_EQ(fromCommand.host, "arena:8080");
  EXPECT_EQ(show->pageUrl(), "");
}

// A page without a usable token gets one, kept through the store and served; an address that is
// not one is refused with why.
TEST_F(ShowFixture, ThePageGetsATokenOrSaysWhyItCannotOpen) {
  std::vector<std::string> kept;
  ASSERT_FALSE(show->openPage({.address = freeLoopback(), .store = [&](const std::string& t) {
                                 kept.push_back(t);
                                 return std::optional<std::string>();
                               }}));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(isWebToken(kept[0]));
  EXPECT_TRUE(show->pageUrl().ends_with("/?token=" + kept[0])) << show->pageUrl();

  LiveShow other(std::make_unique<test::FakeEngine>(), main, err, false);
  EXPECT_EQ(other.openPage({.address = "port 80", .token = kept[0]}),
            "Remote page: \"port 80\" is not PORT or ADDR:PORT with a numeric address");
  EXPECT_EQ(other.pageUrl(), "");
}

// OSC in's start and stop reach the window's engine; --listen always listens, so there they are told
// and dropped, while the tempo commands go through in both.
TEST_F(ShowFixture, OscInsStartReachesTheEngineUnlessTheShowAlwaysListens) {
  for (const bool alwaysListening : {false, true}) {
    SCOPED_TRACE(alwaysListening ? "--listen" : "window");
    auto owned = std::make_unique<test::FakeEngine>();
    test::FakeEngine& fake = *owned;
    std::ostringstream lines;
    LiveShow listening(std::move(owned), main, lines, alwaysListening);
    const std::string at = freeLoopback(true);
    ASSERT_FALSE(listening.openOscIn(at, {}, 0));
    ASSERT_TRUE(listening.nextDueSec().has_value());
    sendOsc(at, "/ostinel/start");
    sendOsc(at, "/ostinel/resync");
    ASSERT_TRUE(
        main->pumpUntil([&] { return !fake.commands.empty() && fake.commands.back().kind == CommandKind::resync; }));
    EXPECT_EQ(fake.commands.size(), alwaysListening ? 1u : 2u);
    EXPECT_EQ(fake.commands.front().kind, alwaysListening ? CommandKind::resync : CommandKind::start);
    EXPECT_EQ(lines.str().find("/ostinel/start from 127.0.0.1:") != std::string::npos, alwaysListening) << lines.str();
  }
  EXPECT_EQ(show->openOscIn("osc", {}, 0), "OSC in: \"osc\" is not PORT or ADDR:PORT with a numeric address");
  EXPECT_FALSE(show->nextDueSec());
}

// The outputs' lines, once for each change, whichever viewer shows the run; a new run is told afresh.
TEST_F(ShowFixture, TellsEachChangeOfTheOutputsOnce) {
  PublishedState state;
  state.running = true;
  state.outputs = {{OutputKind::arena, "Arena", {.answering = false, .silentSec = 5}, std::nullopt, {}}};
  engine->publish(state);
  show->tellOutputs();
  show->tellOutputs();
  state.outputs[0].health = {};
  engine->publish(state);
  show->tellOutputs();
  state.outputs[0].health = {.answering = false, .silentSec = 3};
  engine->publish(state);
  show->tellOutputs();
  engine->publish({});  // stopped: the next run starts afresh
  show->tellOutputs();
  state.outputs[0].health = {};
  engine->publish(state);
  show->tellOutputs();
  EXPECT_EQ(err.str(), "Arena no answer since 5 s ago\nArena answering again\nArena no answer since 3 s ago\n");
}

}  // namespace
}  // namespace ostinel
