// The trigger channel against the test double: two frames in order, a close with 1000 a second
// later, and nothing at all when the composition does not name the button.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "arena/arena.h"
#include "tests/arena/test_support.h"
#include "tools/arena_double/arena_double.h"

namespace ostinel {
namespace {

using test::waitUntil;
using Kind = DoubleFrame::Kind;

std::vector<DoubleFrame> framesOf(const ArenaDouble& server, int connection, Kind kind) {
  std::vector<DoubleFrame> out;
  for (const DoubleFrame& f : server.frames())
    if (f.connection == connection && f.kind == kind) out.push_back(f);
  return out;
}

bool closed(const ArenaDouble& server, int connection) {
  for (const DoubleFrame& f : server.frames())
    if (f.connection == connection && (f.kind == Kind::close || f.kind == Kind::drop)) return true;
  return false;
}

nlohmann::json message(bool value, const std::string& id) {
  return {{"action", "trigger"}, {"parameter", "/parameter/by-id/" + id}, {"value", value}};
}

TEST(ArenaTrigger, SendsTrueThenFalseAndClosesWithNormalClosureASecondLater) {
  ArenaDouble server;
  Arena arena(server.host());
  arena.trigger("resync");
  EXPECT_FALSE(closed(server, 1));  // returns once queued; the close is a second away
  ASSERT_TRUE(waitUntil([&] { return closed(server, 1); }));

  const std::string id = std::to_string(*server.parameterId("resync"));
  const auto received = framesOf(server, 1, Kind::received);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_FALSE(received[0].binary);
  EXPECT_EQ(nlohmann::json::parse(received[0].text), message(true, id));
  EXPECT_EQ(nlohmann::json::parse(received[1].text), message(false, id));
  EXPECT_EQ(received[0].text.find(' '), std::string::npos);  // compact

  const auto close = framesOf(server, 1, Kind::close);
  ASSERT_EQ(close.size(), 1u);
  EXPECT_EQ(close[0].closeCode, 1000);
  EXPECT_NEAR(close[0].atSec - received[1].atSec, 1.0, 0.3);
  EXPECT_EQ(server.presses(), 1);
  EXPECT_EQ(server.webSocketCount(), 1);
}

TEST(ArenaTrigger, IdsAreWrittenAsPlainDecimalDigits) {
  ArenaDouble server;
  server.setRawComposition(R"({"tempocontroller":{
      "a":{"id":1824357891304}, "b":{"id":1824357891304.0}, "c":{"id":4.2e1},
      "d":{"id":18446744073709551615}, "e":{"id":-7}, "f":{"id":1e20}}})");
  Arena arena(server.host());
  const std::map<std::string, std::string> expected = {
      {"a", "1824357891304"},        {"b", "1824357891304"}, {"c", "42"}, {"d", "18446744073709551615"}, {"e", "-7"},
      {"f", "100000000000000000000"}};
  for (const auto& [name, id] : expected) arena.trigger(name);
  ASSERT_TRUE(waitUntil([&] {
    int n = 0;
    for (const DoubleFrame& f : server.frames()) n += f.kind == Kind::received;
    return n == 12;
  }));
  std::multiset<std::string> got, want;
  for (const DoubleFrame& f : server.frames())
    if (f.kind == Kind::received) got.insert(nlohmann::json::parse(f.text)["parameter"].get<std::string>());
  for (const auto& [name, id] : expected) want.insert({"/parameter/by-id/" + id, "/parameter/by-id/" + id});
  EXPECT_EQ(got, want);
}

TEST(ArenaTrigger, AnUnknownIdIsAnsweredWithAnErrorAndPressesNothing) {
  ArenaDouble server;
  server.setRawComposition(R"({"tempocontroller":{"resync":{"id":42,"valuetype":"ParamEvent"}}})");
  Arena arena(server.host());
  arena.trigger("resync");
  ASSERT_TRUE(waitUntil([&] { return framesOf(server, 1, Kind::received).size() == 2; }));
  EXPECT_EQ(nlohmann::json::parse(framesOf(server, 1, Kind::received)[0].text), message(true, "42"));
  ASSERT_TRUE(waitUntil([&] { return framesOf(server, 1, Kind::sent).size() == 5; }));
  const auto sent = framesOf(server, 1, Kind::sent);  // composition, two updates, two errors
  EXPECT_EQ(nlohmann::json::parse(sent[3].text),
            (nlohmann::json{{"path", "/parameter/by-id/42"}, {"error", "Invalid parameter path"}}));
  EXPECT_EQ(server.presses(), 0);
}

// Nothing is opened for a composition that does not name a usable button. A good trigger after
// each bad one is the sync point: the worker runs presses in order, so a stray connection from
// the bad call would show up first.
TEST(ArenaTrigger, NoConnectionWithoutAUsableButton) {
  ArenaDouble server;
  Arena arena(server.host());
  const char* compositions[] = {
      R"({"tempocontroller":{"resync":{"id":"1824357891304"}}})",  // id as a string
      R"({"tempocontroller":{"resync":{"valuetype":"ParamEvent"}}})",
      R"({"tempocontroller":{"resync":1824357891304}})",
      R"({"tempocontroller":{"tempo_tap":{"id":1824357891303}}})",  // no such button
      R"({"tempocontroller":[]})",
      R"([])",
  };
  for (const char* doc : compositions) {
    server.setRawComposition(doc);
    arena.trigger("resync");
  }
  server.setRawComposition(std::nullopt);
  arena.trigger("nope");
  arena.trigger("resync");
  ASSERT_TRUE(waitUntil([&] { return server.presses() == 1; }));
  EXPECT_EQ(server.webSocketCount(), 1);
  EXPECT_EQ(framesOf(server, 1, Kind::received).size(), 2u);
}

TEST(ArenaTrigger, ARefusedWebSocketReturnsNormally) {
  ArenaDouble server;
  server.setRefuseWebSocket(true);
  Arena arena(server.host());
  arena.trigger("resync");
  ASSERT_TRUE(waitUntil([&] {
    for (const DoubleRequest& r : server.requests())
      if (r.status == 403) return true;
    return false;
  }));
  EXPECT_EQ(server.webSocketCount(), 0);
  EXPECT_EQ(server.presses(), 0);
  EXPECT_TRUE(arena.tempo().has_value());  // the HTTP side goes on
}

// A press given a time connects at once and holds its frames until then, so that only their own
// trip is left; a time already past sends them at once.
TEST(ArenaTrigger, AFramesTimeOpensTheConnectionAtOnceAndSendsTheFramesThen) {
  for (const double inSec : {0.6, -1.0}) {
    SCOPED_TRACE(inSec);
    ArenaDouble server;
    const auto clock = std::make_shared<SteadyClock>();
    Arena arena(server.host(), clock);
    const double calledSec = clock->nowSec();
    arena.trigger("resync", calledSec + inSec);
    ASSERT_TRUE(waitUntil([&] { return server.webSocketCount() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return closed(server, 1); }));
    ASSERT_EQ(server.pressTimes().size(), 1u);
    const auto received = framesOf(server, 1, Kind::received);
    ASSERT_EQ(received.size(), 2u);
    if (inSec > 0) {
      EXPECT_NEAR(server.pressTimes()[0] - calledSec, inSec, 0.015);
      // The connection was open long before: the frames did not wait for it.
      const auto greeting = framesOf(server, 1, Kind::sent);
      ASSERT_FALSE(greeting.empty());
      EXPECT_LT(greeting[0].atSec - calledSec, inSec - 0.2);
    } else {
      EXPECT_LT(server.pressTimes()[0] - calledSec, 0.3);
    }
    const auto close = framesOf(server, 1, Kind::close);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_NEAR(close[0].atSec - received[1].atSec, 1.0, 0.3);  // the close delay counts from the frames
  }
}

TEST(ArenaTrigger, APressOutlivesItsClientAndStillCloses) {
  ArenaDouble server;
  {
    Arena arena(server.host());
    arena.trigger("resync");
  }  // destroyed before the handshake is likely done; must neither hang nor touch freed memory
  ASSERT_TRUE(waitUntil([&] { return closed(server, 1); }));
  EXPECT_EQ(server.presses(), 1);
  ASSERT_EQ(framesOf(server, 1, Kind::close).size(), 1u);
  EXPECT_EQ(framesOf(server, 1, Kind::close)[0].closeCode, 1000);
}

TEST(ArenaTrigger, QuickPressesAreBoundedAndEachIsWhole) {
  ArenaDouble server;
  Arena arena(server.host());
  for (int i = 0; i < 40; ++i) arena.trigger("resync");
  const int opened = [&] {
    waitUntil([&] { return server.webSocketCount() >= 16; });
    return server.webSocketCount();
  }();
  EXPECT_GE(opened, 16);
  EXPECT_LT(opened, 40);  // 40 presses come within far less than a second: some were dropped
  ASSERT_TRUE(waitUntil([&] {
    for (int c = 1; c <= server.webSocketCount(); ++c)
      if (!closed(server, c)) return false;
    return true;
  }));
  EXPECT_EQ(server.presses(), server.webSocketCount());
}

}  // namespace
}  // namespace ostinel
