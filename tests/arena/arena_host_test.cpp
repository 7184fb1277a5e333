// The host text is what a user typed: only an authority may reach a URL.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "arena/arena.h"
#include "tests/arena/test_support.h"
#include "tools/arena_double/arena_double.h"

namespace ostinel {
namespace {

TEST(AuthorityText, AcceptsHostNamesAddressesAndPorts) {
  // The ports cover both ends of the range, 1 and 65535, and 08080 shows that a leading zero is
  // allowed. IPv6 addresses stand in brackets, with or without a port.
  for (const char* host :
       {"localhost", "localhost:8080", "127.0.0.1", "127.0.0.1:8080", "10.0.0.255:1", "[::1]", "[::1]:8080",
        "[fe80::1:2]:65535", "arena.local:80", "My-Mac.example.com", "a", "x1:08080", "studio2.lan"}) {
    EXPECT_TRUE(isValidAuthority(host)) << host;
  }
}

TEST(AuthorityText, RejectsAnythingThatCouldChangeTheUrl) {
  using namespace std::string_literals;
  // The s suffix keeps the full length of each text. As a plain C string, "local\0host" would end
  // at the zero byte and be tested as "local". The last two entries are about length: 254
  // characters in all, and a single label of 64, where DNS allows 253 and 63.
  for (const std::string& host : {""s,
                                  " "s,
                                  "local host"s,
                                  "localhost "s,
                                  " localhost"s,
                                  "localhost:"s,
                                  "localhost:0"s,
                                  "localhost:65536"s,
                                  "localhost:123456"s,
                                  "localhost:-1"s,
                                  "localhost:+80"s,
                                  "localhost:80a"s,
                                  "localhost/x"s,
                                  "localhost:8080/"s,
                                  "localhost?x"s,
                                  "localhost#x"s,
                                  "user@localhost"s,
                                  "user:pw@localhost:8080"s,
                                  "localhost\t"s,
                                  "localhost\r\nX: y"s,
                                  "local\0host"s,
                                  "[::1\0]"s,
                                  "[::1\x7f]"s,
                                  "[::1]:80\n"s,
                                  "127.0.0.1:808O"s,
                                  "127.0.0.1:8080\nlink=off fake=1"s,
                                  "::1"s,
                                  "[::1"s,
                                  "[::1]x"s,
                                  "[::1]:"s,
                                  "[]"s,
                                  "[zz]:80"s,
                                  "[fe80::1%eth0]"s,
                                  "1.2.3.256"s,
                                  "1.2.3"s,
                                  "123"s,
                                  "-bad.com"s,
                                  "bad-.com"s,
                                  "a..b"s,
                                  ".a"s,
                                  "a."s,
                                  "exa_mple"s,
                                  "ho:st:80"s,
                                  "127.0.0.1:80:80"s,
                                  "http://localhost"s,
                                  "\xc3\xa9t\xc3\xa9.local"s,
                                  std::string(254, 'a'),
                                  std::string(64, 'a') + ".com"}) {
    // The quotes make leading and trailing blanks visible in a failure message.
    EXPECT_FALSE(isValidAuthority(host)) << '"' << host << '"';
  }
}

// A host text that smuggles a path, query or user part reaches nothing at all, though the server
// it names is up: no request, no connection.
TEST(AuthorityText, AnInvalidHostSendsNothing) {
  ArenaDouble server;
  const std::string h = server.host();
  for (const std::string& host :
       {h + "/double/tempo?", h + " ", h + "#", "x@" + h, h + "\n", h + "/", h.substr(0, h.find(':') + 1)}) {
    SCOPED_TRACE(host);
    Arena arena(host, std::make_shared<test::FakeClock>());
    EXPECT_EQ(arena.composition(), std::nullopt);
    EXPECT_EQ(arena.tempo(), std::nullopt);
    // 140 differs from the double's starting 128, so a write that got through would show in the
    // tempo check at the end.
    arena.writeTempo(140.0);
    arena.trigger("resync");
  }
  // Counting connections is stricter than counting requests, since it would also catch a client
  // that connects and then sends nothing. The count covers all the hosts above, as they share one
  // server.
  EXPECT_EQ(server.connectionCount(), 0);
  EXPECT_EQ(server.tempo(), 128.0);
}

}  // namespace
}  // namespace ostinel
