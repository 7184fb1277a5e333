// The test double itself: what other tests and people rely on it for.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "arena/arena.h"
#include "tests/arena/test_support.h"
#include "tools/arena_double/arena_double.h"

namespace ostinel {
namespace {

// Leaving out the body gives a request with none at all, which is different from the empty string
// that the PUT test sends. The URL takes its host and port from the running double, so no port is
// fixed here.
HttpRequest request(const ArenaDouble& server, const std::string& method, const std::string& path,
                    std::optional<std::string> body = std::nullopt) {
  HttpRequest r;
  r.url = "http://" + server.host() + path;
  r.method = method;
  r.body = std::move(body);
  return r;
}

TEST(ArenaDoubleServer, HoldsTheTempoControllerAsArenaDoes) {
  ArenaDouble server;
  Arena arena(server.host());
  // The whole document, as a test reads it (the client keeps only what it uses).
  const std::optional<std::string> body = arena.exchange(request(server, "GET", "/api/v1/composition"));
  // A failed exchange must end the test here, because the next line dereferences the body.
  ASSERT_TRUE(body);
  const std::optional<nlohmann::json> doc = nlohmann::json::parse(*body);
  for (const char* member : {"name", "layers", "columns", "decks"}) EXPECT_TRUE(doc->contains(member)) << member;
  // The document is const, so operator[] cannot add a missing member; the key has to be there
  // already.
  const nlohmann::json& tempo = (*doc)["tempocontroller"]["tempo"];
  EXPECT_EQ(tempo["valuetype"], "ParamRange");
  EXPECT_EQ(tempo["id"], 1824357891293);
  EXPECT_EQ(tempo["min"], 20.0);
  EXPECT_EQ(tempo["max"], 500.0);
  for (const char* name : {"tempo_pull", "tempo_push", "tempo_tap", "resync"}) {
    const nlohmann::json& p = (*doc)["tempocontroller"][name];
    EXPECT_EQ(p["valuetype"], "ParamEvent") << name;
    EXPECT_EQ(std::to_string(p["id"].get<std::int64_t>()).size(), 13u) << name;
    // An unknown name would give an empty result, which equals no number, so this also checks that
    // the double knows each event parameter.
    EXPECT_EQ(p["id"].get<std::int64_t>(), server.parameterId(name));
  }
}

TEST(ArenaDoubleServer, PutTakesPartialDocumentsAndRefusesUnusableJson) {
  ArenaDouble server;
  Arena arena(server.host());
  EXPECT_EQ(
      arena.exchange(request(server, "PUT", "/api/v1/composition", R"({"tempocontroller":{"tempo":{"value":99}}})")),
      std::optional<std::string>(""));  // 204, no body
  EXPECT_EQ(server.tempo(), 99.0);
  // A valid document without a tempo controller is accepted and leaves the tempo at 99.
  EXPECT_EQ(arena.exchange(request(server, "PUT", "/api/v1/composition", R"({"layers":[]})")),
            std::optional<std::string>(""));
  EXPECT_EQ(server.tempo(), 99.0);
  // The last two are valid JSON of the wrong shape, an array at the top and a number written as a
  // string; they get the same 400 as text that does not parse.
  for (const char* bad : {"", "nope", "[1]", R"({"tempocontroller":{"tempo":{"value":"99"}}})"}) {
    EXPECT_EQ(arena.exchange(request(server, "PUT", "/api/v1/composition", bad)), std::nullopt) << bad;
    EXPECT_EQ(server.requests().back().status, 400) << bad;
  }
  arena.exchange(request(server, "PUT", "/api/v1/composition", R"({"tempocontroller":{"tempo":{"value":9000}}})"));
  EXPECT_EQ(server.tempo(), 500.0);  // a range parameter keeps to its range
  // The log holds the value as it was sent, 9000, while the tempo stops at 500. The refused bodies
  // and the one without a tempo leave no entry.
  EXPECT_EQ(server.puts(), (std::vector<double>{99.0, 9000.0}));
}

TEST(ArenaDoubleServer, TheTempoChangesByHandInProcessAndOverHttp) {
  ArenaDouble server;
  Arena arena(server.host());
  server.setTempo(131.0);
  EXPECT_EQ(arena.tempo(), 131.0);
  EXPECT_TRUE(arena.exchange(request(server, "POST", "/double/tempo", "124.5")));
  EXPECT_EQ(arena.tempo(), 124.5);
  EXPECT_FALSE(arena.exchange(request(server, "POST", "/double/tempo", "fast")));
  EXPECT_EQ(server.tempo(), 124.5);
  EXPECT_TRUE(server.puts().empty());  // a hand change is not a write from the client
}

TEST(ArenaDoubleServer, StallsDropsAndErrsOnDemandWhileItsControlsKeepAnswering) {
  ArenaDouble server;
  Arena arena(server.host());
  HttpRequest get = request(server, "GET", "/api/v1/composition");
  // The stalled read ends only by this timeout, so it is kept short.
  get.timeoutSec = 0.5;
  // Each fault replaces the one before. The 503 comes last because the checks after the loop look
  // at the requests it leaves in the log.
  for (const char* fault : {"stall", "drop", "status 503"}) {
    SCOPED_TRACE(fault);
    EXPECT_TRUE(arena.exchange(request(server, "POST", "/double/fault", fault)));
    EXPECT_FALSE(arena.exchange(get));
    EXPECT_TRUE(arena.exchange(request(server, "GET", "/double/state")));
  }
  // Control requests are logged too: the last entry is the state query, and the one before it is
  // the composition read that got the 503.
  EXPECT_EQ(server.requests().back().status, 200);
  EXPECT_EQ(server.requests()[server.requests().size() - 2].status, 503);
  EXPECT_FALSE(arena.exchange(request(server, "POST", "/double/fault", "sometimes")));
  EXPECT_TRUE(arena.exchange(request(server, "POST", "/double/fault", "none")));
  EXPECT_EQ(arena.tempo(), 128.0);

  // A stalled request gets its answer once the stall is lifted.
  server.setFault(ArenaDouble::Fault::stall);
  // The count is taken before the thread starts. Once it grows, the read has reached the stalled
  // server; lifting the stall earlier could let the read through without ever being held.
  const std::size_t asked = server.requests().size();
  std::optional<double> late;
  std::thread waiting([&] { late = arena.tempo(); });
  ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() > asked; }));
  server.setFault(ArenaDouble::Fault::none);
  waiting.join();
  // The other thread writes this value, so it is read only after the join.
  EXPECT_EQ(late, 128.0);

  server.setTempoUnchecked(600);  // an Arena that breaks its own range
  // Reading does not clamp: 600 comes back as it is, though the range ends at 500.
  EXPECT_EQ(arena.tempo(), 600.0);
}

TEST(ArenaDoubleServer, SurvivesOddRequests) {
  ArenaDouble server;
  Arena arena(server.host());
  EXPECT_FALSE(arena.exchange(request(server, "GET", "/nothing/here")));
  EXPECT_FALSE(arena.exchange(request(server, "DELETE", "/api/v1/composition")));
  EXPECT_FALSE(arena.exchange(request(server, "GET", "/api/v1")));  // WebSocket path without an upgrade
  // 2 << 20 is 2,097,152, so the body is 2 MiB of opening braces that never close.
  EXPECT_FALSE(arena.exchange(request(server, "PUT", "/api/v1/composition", std::string(2 << 20, '{'))));
  EXPECT_EQ(arena.tempo(), 128.0);
  EXPECT_TRUE(arena.exchange(request(server, "GET", "/double/state")));
}

}  // namespace
}  // namespace ostinel
