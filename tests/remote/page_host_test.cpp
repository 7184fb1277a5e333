// The page's commands as the table of commands gives them: each has its control in the page, and
// each reaches the engine from a client of the page's socket.
#include "remote/page_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_table.h"
#include "remote/page/remote_page.h"
#include "tests/remote/web_client.h"
#include "tests/support/fake_engine.h"
#include "tests/support/fake_main_thread.h"

namespace ostinel {
namespace {

const std::string token = "0123456789abcdef0123456789abcdef";

// A loopback port that was free a moment ago.
std::uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// What the page sends for `row`, with a value its arguments take.
std::string pageMessage(const CommandRow& row) {
  const std::string command = R"({"command":")" + std::string(row.pageName) + "\"";
  switch (row.arguments) {
    case CommandArguments::button: return command + "}";
    case CommandArguments::tempo: return command + R"(,"bpm":128.5})";
    case CommandArguments::range:
    case CommandArguments::bar: return command + R"(,"auto":true})";
  }
  return {};
}

std::vector<std::string> pageNamesOfTheTable() {
  std::vector<std::string> names;
  for (const CommandRow& row : commandTable)
    if (!row.pageName.empty()) names.emplace_back(row.pageName);
  return names;
}

TEST(PageCommands, ThePagesControlsNameTheTablesPageCommandsEachOnce) {
  const std::string_view html = remotePageHtml();
  constexpr std::string_view attribute = "data-command=\"";
  std::vector<std::string> named;
  for (std::size_t at = html.find(attribute); at != std::string_view::npos; at = html.find(attribute, at)) {
    at += attribute.size();
    named.emplace_back(html.substr(at, html.find('"', at) - at));
  }
  std::vector<std::string> rows = pageNamesOfTheTable();
  std::ranges::sort(named);
  std::ranges::sort(rows);
  EXPECT_EQ(named, rows);
}

TEST(PageCommands, EachPageCommandOfTheTableReachesTheEngine) {
  test::FakeEngine engine;
  auto main = std::make_shared<test::FakeMainThread>();
  std::ostringstream err;
  std::uint16_t port = 0;
  PageHost::Opened opened;
  // The port may be taken between the look and the bind: another try then.
  for (int attempt = 0; attempt < 5 && !opened.host; ++attempt) {
    port = freePort();
    opened = PageHost::open("127.0.0.1:" + std::to_string(port), token, main, engine, err);
  }
  ASSERT_TRUE(opened.host) << opened.error.value_or("");

  test::WsClient client(port, "/ws?token=" + token);
  ASSERT_TRUE(client.connected());
  std::vector<CommandKind> sent;
  for (const CommandRow& row : commandTable) {
    if (row.pageName.empty()) continue;
    ASSERT_TRUE(client.write(pageMessage(row))) << row.pageName;
    sent.push_back(row.kind);
  }
  ASSERT_FALSE(sent.empty());
  ASSERT_TRUE(main->pumpUntil([&] { return engine.commands.size() >= sent.size(); }));
  ASSERT_EQ(engine.commands.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(commandRow(sent[i]).pageName);
    const Command& c = engine.commands[i];
    EXPECT_EQ(c.kind, sent[i]);
    EXPECT_EQ(c.source, CommandSource::web);
    EXPECT_EQ(c.from, "127.0.0.1");
    const CommandArguments arguments = commandRow(c.kind).arguments;
    EXPECT_EQ(c.bpm, arguments == CommandArguments::tempo ? 128.5 : 0);
    EXPECT_EQ(c.rangeAuto, arguments == CommandArguments::range);
    EXPECT_EQ(c.barAuto, arguments == CommandArguments::bar);
  }
  EXPECT_EQ(engine.starts.size() + engine.stops + engine.resyncs, 0u);  // all by `command`, as OSC in's
}

}  // namespace
}  // namespace ostinel
