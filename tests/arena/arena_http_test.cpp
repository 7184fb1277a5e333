// Arena's HTTP side against the test double: reads, the write throttle, failures, keep-alive.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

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

TEST_F(ArenaHttp, AWriteSendsTheRoundedValueAsACompactJsonBody) {
  ASSERT_TRUE(server.ok());
  arena.writeTempo(120.125);  // exact in binary: the half goes away from zero
  ASSERT_EQ(server.puts(), std::vector<double>{120.13});
  const DoubleRequest r = server.requests().back();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.target, "/api/v1/composition");
  EXPECT_EQ(r.contentType, "application/json");
  EXPECT_EQ(r.body, R"({"tempocontroller":{"tempo":{"value":120.13}}})");
  EXPECT_EQ(server.tempo(), 120.13);
}

TEST_F(ArenaHttp, TempoReadsTheTempoControllerValue) {
  EXPECT_EQ(arena.tempo(), 128.0);
  server.setTempo(97.25);
  EXPECT_EQ(arena.tempo(), 97.25);
  // Only what is read is kept of the document.
  EXPECT_EQ(
      arena.composition(),
      (nlohmann::json{{"tempocontroller", {{"tempo", {{"id", *server.parameterId("tempo")}, {"value", 97.25}}}}}}));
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
  EXPECT_EQ(arena.exchange(get), std::optional<std::string>(""));
  EXPECT_EQ(arena.composition(), std::nullopt);
  EXPECT_EQ(arena.tempo(), std::nullopt);

  for (int status : {299, 300, 404, 500, 503}) {
    SCOPED_TRACE(status);
    server.setStatus(status);
    EXPECT_EQ(arena.exchange(get).has_value(), status <= 299);
    EXPECT_EQ(arena.tempo(), std::nullopt);
  }

  server.setStatus(0);
  server.setRawComposition("not json");
  EXPECT_EQ(arena.exchange(get), std::optional<std::string>("not json"));  // bytes, though not JSON
  EXPECT_EQ(arena.composition(), std::nullopt);
}

// Resident memory of this process, bytes.
std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(ArenaHttp, AnAnswerOverThirtyTwoMebibytesIsNoAnswerAndLeavesMemoryFlat) {
  const std::string doc = R"({"tempocontroller":{"tempo":{"value":124.5}}})";
  // Leading blanks keep the document valid JSON, so only its size can refuse it.
  server.setRawComposition(std::string(maxAnswerBytes - doc.size(), ' ') + doc);
  EXPECT_EQ(arena.tempo(), 124.5);  // exactly the limit is still an answer

  server.setRawComposition(std::string(maxAnswerBytes + 1 - doc.size(), ' ') + doc);
  EXPECT_EQ(arena.tempo(), std::nullopt);
  const std::size_t before = residentBytes();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(arena.tempo(), std::nullopt);
  // The double in this process may still be writing its last answer when the client has given up
  // (later on a loaded machine): one answer besides the slack; four kept would be 128 MiB.
  EXPECT_LT(residentBytes(), before + maxAnswerBytes + (std::size_t{16} << 20));

  server.setRawComposition(doc);
  EXPECT_EQ(arena.tempo(), 124.5);  // the same client reads again afterwards
}

// Peak resident growth, bytes, of a child process that reads the tempo once from `host`, and what
// it read; none when the child could not report. A child, so that the peak is this read's alone.
struct ChildRead {
  std::size_t peakGrowthBytes = 0;
  std::optional<double> tempo;
};
std::optional<ChildRead> readTempoInAChild(const std::string& host) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const auto statusKb = [](const std::string& field) {
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1));
      return 0ul;
    };
    Arena client(host);
    // Free memory inherited from the parent is handed back first: reused, it would not count.
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5" << std::flush;  // the peak starts again from here
    const std::size_t base = statusKb("VmRSS");
    ChildRead r;
    r.tempo = client.tempo();
    r.peakGrowthBytes = (statusKb("VmHWM") - std::min(base, statusKb("VmHWM"))) * 1024;
    [[maybe_unused]] const ssize_t n = ::write(fds[1], &r, sizeof r);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildRead r;
  const bool got = pid > 0 && ::read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  if (!got) return std::nullopt;
  return r;
}

// Answers within the size cap built to cost the most as a whole document: only what is read is
// kept while parsing, so the peak stays under 64 MiB (the answer's own 32 MiB buffer included).
TEST_F(ArenaHttp, AHostileAnswerWithinTheCapCostsLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "resident memory means nothing under a sanitizer";
#endif
  const std::string tail = R"("tempocontroller":{"tempo":{"value":124.5}}})";
  const std::size_t room = maxAnswerBytes - tail.size() - 16;
  const auto repeat = [](const std::string& unit, std::size_t bytes) {
    std::string s;
    s.reserve(bytes);
    while (s.size() + unit.size() <= bytes) s += unit;
    return s;
  };
  struct Case {
    std::string name;
    std::string body;
    std::optional<double> tempo;
  };
  const std::size_t levels = room / 6;
  std::vector<Case> cases;
  // Appended part by part: GCC 12 misreads a chain of + over strings this long (-Wrestrict).
  const auto join = [](std::initializer_list<std::string_view> parts) {
    std::string s;
    for (const std::string_view p : parts) s.append(p);
    return s;
  };
  cases.push_back(
      {"nested objects", join({repeat(R"({"a":)", levels * 5), "0", std::string(levels, '}')}), std::nullopt});
  cases.push_back({"nested arrays", join({std::string(room / 2, '['), std::string(room / 2, ']')}), std::nullopt});
  cases.push_back({"flat array", join({R"({"a":[)", repeat("0,", room - 2), "0],", tail}), 124.5});
  cases.push_back({"many members", join({"{", repeat(R"("a":{},)", room), tail}), 124.5});
  cases.push_back({"one long string", join({R"({"a":")", std::string(room, 'x'), R"(",)", tail}), std::nullopt});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.body.size(), maxAnswerBytes);
    server.setRawComposition(std::move(c.body));
    const std::optional<ChildRead> r = readTempoInAChild(server.host());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->tempo, c.tempo);
    EXPECT_LT(r->peakGrowthBytes, std::size_t{64} << 20);
    std::printf("%-16s peak growth %6.1f MiB\n", c.name.c_str(), static_cast<double>(r->peakGrowthBytes) / (1 << 20));
  }
}

TEST(ArenaUnreachable, ARefusedPortGivesNothingQuickly) {
  auto clock = std::make_shared<FakeClock>();
  Arena arena(test::closedHost(), clock);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(arena.composition(), std::nullopt);
  EXPECT_EQ(arena.tempo(), std::nullopt);
  arena.writeTempo(125.0);
  arena.trigger("resync");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(ArenaHttp, ManyWritesAndReadsShareOneConnection) {
  for (int i = 0; i < 200; ++i) {
    clock->advance(0.1);
    arena.writeTempo(100.0 + (i % 2));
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
    arena.writeTempo(100.0 + (i % 2));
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

TEST(ArenaPutValue, WritesAreHeldToArenasRange) {
  ArenaDouble server;
  Arena arena(server.host(), std::make_shared<FakeClock>());
  for (double bpm : {-4.96, 19.994, 500.0, 599.96, 1e308}) arena.writeTempo(bpm);
  EXPECT_EQ(server.puts(), (std::vector<double>{20.0, 20.0, 500.0, 500.0, 500.0}));
}

TEST(ArenaPutValue, NonFiniteTempoIsNeverWritten) {
  ArenaDouble server;
  Arena arena(server.host(), std::make_shared<FakeClock>());
  arena.writeTempo(std::numeric_limits<double>::quiet_NaN());
  arena.writeTempo(std::numeric_limits<double>::infinity());
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace ostinel
