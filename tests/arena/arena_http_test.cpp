// Arena's HTTP side against the test double: reads, the write throttle, failures, keep-alive.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "arena/arena.h"
#include "tests/arena/test_support.h"
#include "tools/arena_double/arena_double.h"

namespace ostinel {
namespace {

using test::FakeClock;

class ArenaHttp : public ::testing::Test {
 protected:
  ArenaDouble server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  Arena arena{server.host(), clock};

  std::size_t requestCount() const { return server.requests().size(); }
};

TEST_F(ArenaHttp, FirstPutSendsTheRoundedValueAsACompactJsonBody) {
  ASSERT_TRUE(server.ok());
  arena.put(120.125);  // exact in binary: the half goes away from zero
  ASSERT_EQ(server.puts(), std::vector<double>{120.13});
  EXPECT_EQ(arena.sent, 120.13);
  const DoubleRequest r = server.requests().back();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.target, "/api/v1/composition");
  EXPECT_EQ(r.contentType, "application/json");
  EXPECT_EQ(r.body, R"({"tempocontroller":{"tempo":{"value":120.13}}})");
  EXPECT_EQ(server.tempo(), 120.13);
}

TEST_F(ArenaHttp, ChangesBelowTwoHundredthsAreNeverSent) {
  arena.put(120.004);  // 120.0
  clock->advance(0.2);
  arena.put(120.006);  // 120.01: 0.01 away
  clock->advance(10.0);
  arena.put(119.994);  // 119.99
  EXPECT_EQ(server.puts(), std::vector<double>{120.0});
  EXPECT_EQ(arena.sent, 120.0);
  clock->advance(0.2);
  arena.put(120.03);
  EXPECT_EQ(server.puts(), (std::vector<double>{120.0, 120.03}));
}

TEST_F(ArenaHttp, WritesAreAtLeastATenthOfASecondApartAndSkippedValuesAreNotQueued) {
  arena.put(120.0);
  clock->advance(0.06);
  arena.put(120.03);  // too soon: nothing at all changes
  EXPECT_EQ(arena.sent, 120.0);
  EXPECT_EQ(requestCount(), 1u);
  clock->advance(0.06);
  EXPECT_EQ(requestCount(), 1u);  // the skipped value was not sent later on its own
  arena.put(120.03);
  EXPECT_EQ(server.puts(), (std::vector<double>{120.0, 120.03}));
  EXPECT_EQ(arena.sent, 120.03);
}

TEST_F(ArenaHttp, AFailedWriteIsNotRepeatedForTheSameValue) {
  server.setStatus(500);
  arena.put(121.0);
  ASSERT_EQ(requestCount(), 1u);
  EXPECT_EQ(server.requests().back().status, 500);
  EXPECT_EQ(arena.sent, 121.0);  // set before the request, whatever its outcome
  server.setStatus(0);
  clock->advance(1.0);
  arena.put(121.0);
  arena.put(121.01);
  EXPECT_EQ(requestCount(), 1u);
  EXPECT_TRUE(server.puts().empty());
}

TEST_F(ArenaHttp, TempoReadsTheTempoControllerValue) {
  EXPECT_EQ(arena.tempo(), 128.0);
  server.setTempo(97.25);
  EXPECT_EQ(arena.tempo(), 97.25);
  const std::optional<nlohmann::json> doc = arena.composition();
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->contains("layers"));
}

TEST_F(ArenaHttp, TempoAnswersByDocumentShape) {
  struct Case {
    const char* body;
    bool composition;
    std::optional<double> tempo;
  };
  const Case cases[] = {
      {R"({"tempocontroller":{"tempo":{"value":120}}})", true, 120.0},  // a JSON integer reads as a double
      {R"({"name":"x","tempocontroller":{"tempo":{"value":133.5,"min":20}}})", true, 133.5},
      {R"({"tempocontroller":{"tempo":{"value":"120"}}})", true, std::nullopt},  // digits in a string do not
      {R"({"tempocontroller":{"tempo":{"value":null}}})", true, std::nullopt},
      {R"({"tempocontroller":{"tempo":120}})", true, std::nullopt},
      {R"({"tempocontroller":[{"tempo":{"value":120}}]})", true, std::nullopt},
      {R"({"tempo":{"value":120}})", true, std::nullopt},
      {R"([{"tempocontroller":{"tempo":{"value":120}}}])", false, std::nullopt},  // top level not an object
      {R"("text")", false, std::nullopt},
      {"not json at all", false, std::nullopt},
      {R"({"tempocontroller":{"tempo":{"value":120})", false, std::nullopt},  // cut short
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    server.setRawComposition(c.body);
    EXPECT_EQ(arena.composition().has_value(), c.composition);
    EXPECT_EQ(arena.tempo(), c.tempo);
  }
}

TEST_F(ArenaHttp, SyncGivesTheBodyOnSuccessAndNothingOnErrorStatuses) {
  HttpRequest get;
  get.url = "http://" + server.host() + "/api/v1/composition";

  server.setStatus(204);  // success without a body: an empty buffer, not none
  EXPECT_EQ(arena.sync(get), std::optional<std::string>(""));
  EXPECT_EQ(arena.composition(), std::nullopt);
  EXPECT_EQ(arena.tempo(), std::nullopt);

  for (int status : {299, 300, 404, 500, 503}) {
    SCOPED_TRACE(status);
    server.setStatus(status);
    EXPECT_EQ(arena.sync(get).has_value(), status <= 299);
    EXPECT_EQ(arena.tempo(), std::nullopt);
  }

  server.setStatus(0);
  server.setRawComposition("not json");
  EXPECT_EQ(arena.sync(get), std::optional<std::string>("not json"));  // bytes, though not JSON
  EXPECT_EQ(arena.composition(), std::nullopt);
}

TEST(ArenaUnreachable, ARefusedPortGivesNothingQuickly) {
  auto clock = std::make_shared<FakeClock>();
  Arena arena(test::closedHost(), clock);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(arena.composition(), std::nullopt);
  EXPECT_EQ(arena.tempo(), std::nullopt);
  arena.put(125.0);
  EXPECT_EQ(arena.sent, 125.0);
  arena.trigger("resync");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(ArenaHttp, ManyWritesAndReadsShareOneConnection) {
  for (int i = 0; i < 200; ++i) {
    clock->advance(0.1);
    arena.put(100.0 + (i % 2));
    if (i % 50 == 0) {
      EXPECT_TRUE(arena.tempo().has_value());
    }
  }
  EXPECT_EQ(server.puts().size(), 200u);
  EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(ArenaHttp, ReadsFromTwoThreadsWhileWritingAreSafe) {
  std::thread reader([&] {
    for (int i = 0; i < 100; ++i) EXPECT_EQ(arena.composition().has_value(), true);
  });
  for (int i = 0; i < 100; ++i) {
    clock->advance(0.1);
    arena.put(100.0 + (i % 2));
  }
  reader.join();
  EXPECT_EQ(server.puts().size(), 100u);
  EXPECT_LE(server.connectionCount(), 2);  // one per thread at most, each kept alive
}

TEST_F(ArenaHttp, RequestsIgnoreAProxyFromTheEnvironment) {
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  const std::optional<double> t = arena.tempo();
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  EXPECT_EQ(t, 128.0);
}

TEST(ArenaPutValue, NonFiniteTempoIsNeverWritten) {
  ArenaDouble server;
  Arena arena(server.host(), std::make_shared<FakeClock>());
  arena.put(std::numeric_limits<double>::quiet_NaN());
  arena.put(std::numeric_limits<double>::infinity());
  EXPECT_EQ(arena.sent, std::nullopt);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace ostinel
