// The test double itself: what other tests and people rely on it for.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "arena/arena.h"
#include "tests/arena/test_support.h"
#include "tools/arena_double/arena_double.h"

namespace ostinel {
namespace {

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
  const std::optional<nlohmann::json> doc = arena.composition();
  ASSERT_TRUE(doc);
  for (const char* member : {"name", "layers", "columns", "decks"}) EXPECT_TRUE(doc->contains(member)) << member;
  const nlohmann::json& tempo = (*doc)["tempocontroller"]["tempo"];
  EXPECT_EQ(tempo["valuetype"], "ParamRange");
  EXPECT_EQ(tempo["id"], 1824357891293);
  EXPECT_EQ(tempo["min"], 20.0);
  EXPECT_EQ(tempo["max"], 500.0);
  for (const char* name : {"tempo_pull", "tempo_push", "tempo_tap", "resync"}) {
    const nlohmann::json& p = (*doc)["tempocontroller"][name];
    EXPECT_EQ(p["valuetype"], "ParamEvent") << name;
    EXPECT_EQ(std::to_string(p["id"].get<std::int64_t>()).size(), 13u) << name;
    EXPECT_EQ(p["id"].get<std::int64_t>(), server.parameterId(name));
  }
}

TEST(ArenaDoubleServer, PutTakesPartialDocumentsAndRefusesUnusableJson) {
  ArenaDouble server;
  Arena arena(server.host());
  EXPECT_EQ(arena.sync(request(server, "PUT", "/api/v1/composition", R"({"tempocontroller":{"tempo":{"value":99}}})")),
            std::optional<std::string>(""));  // 204, no body
  EXPECT_EQ(server.tempo(), 99.0);
  EXPECT_EQ(arena.sync(request(server, "PUT", "/api/v1/composition", R"({"layers":[]})")),
            std::optional<std::string>(""));
  EXPECT_EQ(server.tempo(), 99.0);
  for (const char* bad : {"", "nope", "[1]", R"({"tempocontroller":{"tempo":{"value":"99"}}})"}) {
    EXPECT_EQ(arena.sync(request(server, "PUT", "/api/v1/composition", bad)), std::nullopt) << bad;
    EXPECT_EQ(server.requests().back().status, 400) << bad;
  }
  arena.sync(request(server, "PUT", "/api/v1/composition", R"({"tempocontroller":{"tempo":{"value":9000}}})"));
  EXPECT_EQ(server.tempo(), 500.0);  // a range parameter keeps to its range
  EXPECT_EQ(server.puts(), (std::vector<double>{99.0, 9000.0}));
}

TEST(ArenaDoubleServer, TheTempoChangesByHandInProcessAndOverHttp) {
  ArenaDouble server;
  Arena arena(server.host());
  server.setTempo(131.0);
  EXPECT_EQ(arena.tempo(), 131.0);
  EXPECT_TRUE(arena.sync(request(server, "POST", "/double/tempo", "124.5")));
  EXPECT_EQ(arena.tempo(), 124.5);
  EXPECT_FALSE(arena.sync(request(server, "POST", "/double/tempo", "fast")));
  EXPECT_EQ(server.tempo(), 124.5);
  EXPECT_TRUE(server.puts().empty());  // a hand change is not a write from the client
}

TEST(ArenaDoubleServer, SurvivesOddRequests) {
  ArenaDouble server;
  Arena arena(server.host());
  EXPECT_FALSE(arena.sync(request(server, "GET", "/nothing/here")));
  EXPECT_FALSE(arena.sync(request(server, "DELETE", "/api/v1/composition")));
  EXPECT_FALSE(arena.sync(request(server, "GET", "/api/v1")));  // WebSocket path without an upgrade
  EXPECT_FALSE(arena.sync(request(server, "PUT", "/api/v1/composition", std::string(2 << 20, '{'))));
  EXPECT_EQ(arena.tempo(), 128.0);
  EXPECT_TRUE(arena.sync(request(server, "GET", "/double/state")));
}

}  // namespace
}  // namespace ostinel
