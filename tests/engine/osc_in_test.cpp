// OSC in: from packets to commands (a table), and the server on loopback: each command, the sender
// filter, hostile packets, a port already taken.

#include <arpa/inet.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/command_table.h"
#include "engine/input/osc_command.h"
#include "engine/input/osc_command_input.h"
#include "tests/support/fake_main_thread.h"

namespace ostinel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// `path` with the arguments `add` puts in, as liblo writes it.
Bytes message(
    const char* path, const std::function<void(lo_message)>& add = [](lo_message) {}) {
  // The message and the buffer liblo writes it into are two separate allocations. The bytes are
  // copied into `out` before either is released, so the caller owns a plain vector.
  lo_message m = lo_message_new();
  add(m);
  std::size_t size = 0;
  // With no buffer given, liblo allocates one, stores its length in `size` and leaves it to the
  // caller to free. The length counts the padding: "/ostinel/tap" takes 16 bytes with its nulls
  // and the bare type tag "," takes 4, so 20 in all.
  void* data = lo_message_serialise(m, path, nullptr, &size);
  Bytes out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  std::free(data);
  lo_message_free(m);
  return out;
}

// OSC sizes go over the wire high byte first whatever the machine's own order: 20 becomes 0, 0, 0,
// 20.
void appendBigEndian(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A bundle of `elements`, each with its size in front.
Bytes bundle(const std::vector<Bytes>& elements) {
  // The header is 16 bytes: "#bundle" with its null, then an 8-byte time tag whose value 1 means
  // "at once". The first element's size therefore lies at offsets 16 to 19, which the case with a
  // wrong size relies on.
  Bytes b{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (const Bytes& e : elements) {
    // The size is the element's true length and nothing is padded here, so an element that isn't a
    // multiple of four bytes goes in as it is. Tests use that to build bad bundles.
    appendBigEndian(b, static_cast<std::uint32_t>(e.size()));
    b.insert(b.end(), e.begin(), e.end());
  }
  return b;
}

// Takes the characters alone, with no null or padding added, so "/ostinel/tap" gives 12 bytes that
// no OSC string could end on. A literal with nulls inside needs its length spelled out, or the
// view stops at the first one.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The verdict expected for a command that was taken. `from` stays empty, because decoding sees the
// bytes alone and the sender is filled in by the input that received them.
OscVerdict command(CommandKind kind, double bpm = 0) {
  Command c;
  c.kind = kind;
  c.bpm = bpm;
  c.source = CommandSource::osc;
  return OscVerdict{c, std::nullopt};
}
// The lower end of the range travels in `bpm`. Zero means no number was given, and `rangeAuto`
// then tells "auto" (0, true) from "fixed" (0, false).
OscVerdict range(double loBpm, bool automatic = false) {
  OscVerdict v = command(CommandKind::setRange, loBpm);
  v.command->rangeAuto = automatic;
  return v;
}
// Both forms of the bar command have the same kind and a zero `bpm`; the flag alone tells "auto"
// from "manual".
OscVerdict bar(bool automatic) {
  OscVerdict v = command(CommandKind::setBar);
  v.command->barAuto = automatic;
  return v;
}
OscVerdict drop(OscDrop kind) { return OscVerdict{std::nullopt, kind}; }
// Neither a command nor a drop: a button let go is valid input that asks for nothing, so it
// mustn't be counted as an error.
const OscVerdict released{};

// Each row gives a packet and the full list of verdicts it must come to, in order. The limits are
// tried from both sides: a tempo of 20 or 500 is taken while 19.99 and 500.01 are dropped, and a
// range of 60 or 150 is taken while 59.5 and 151 are dropped.
TEST(OscCommand, DecodesEachPacketToItsCommandsOrDrops) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each helper returns a function that adds one argument of its type. The value is captured by
  // copy, since the helper's own parameter is gone by the time `message` calls the result.
  const auto f = [](float v) { return [v](lo_message m) { lo_message_add_float(m, v); }; };
  const auto i = [](int v) { return [v](lo_message m) { lo_message_add_int32(m, v); }; };
  const auto d = [](double v) { return [v](lo_message m) { lo_message_add_double(m, v); }; };
  const auto s = [](const char* v) { return [v](lo_message m) { lo_message_add_string(m, v); }; };
  Bytes truncated = message("/ostinel/bpm", f(128));
  // The whole message is 24 bytes: 16 of address, 4 of type tag ",f" and 4 of float. Cutting the
  // last 4 leaves a tag that promises an argument the packet doesn't hold.
  truncated.resize(truncated.size() - 4);
  Bytes deep = message("/ostinel/tap");
  // Nine bundles, one inside the other, around a single valid tap. The tap itself would be taken,
  // so the drop expected for this packet can come from the depth alone.
  for (int k = 0; k < 9; ++k) deep = bundle({deep});
  struct Case {
    const char* what;
    Bytes packet;
    std::vector<OscVerdict> expected;
  };
  const Case cases[] = {
      {"resync", message("/ostinel/resync"), {command(CommandKind::resync)}},
      {"half", message("/ostinel/half"), {command(CommandKind::halfTime)}},
      {"double", message("/ostinel/double"), {command(CommandKind::doubleTime)}},
      {"tap", message("/ostinel/tap"), {command(CommandKind::tap)}},
      {"start", message("/ostinel/start"), {command(CommandKind::start)}},
      {"stop", message("/ostinel/stop"), {command(CommandKind::stop)}},
      {"button press f 1", message("/ostinel/tap", f(1)), {command(CommandKind::tap)}},
      {"button press i 1", message("/ostinel/half", i(1)), {command(CommandKind::halfTime)}},
      {"button press T",
       message("/ostinel/resync", [](lo_message m) { lo_message_add_true(m); }),
       {command(CommandKind::resync)}},
      {"button release f 0", message("/ostinel/tap", f(0)), {released}},
      {"button release F", message("/ostinel/tap", [](lo_message m) { lo_message_add_false(m); }), {released}},
      {"button with a string", message("/ostinel/tap", s("go")), {drop(OscDrop::wrongArguments)}},
      {"button with NaN", message("/ostinel/tap", f(std::nanf(""))), {drop(OscDrop::wrongArguments)}},
      {"button with two",
       message("/ostinel/tap", [](lo_message m) { lo_message_add_int32(m, 1), lo_message_add_int32(m, 1); }),
       {drop(OscDrop::wrongArguments)}},
      {"bpm f", message("/ostinel/bpm", f(128.5f)), {command(CommandKind::setTempo, 128.5)}},
      {"bpm i", message("/ostinel/bpm", i(140)), {command(CommandKind::setTempo, 140)}},
      {"bpm d", message("/ostinel/bpm", d(174.25)), {command(CommandKind::setTempo, 174.25)}},
      {"bpm at 20", message("/ostinel/bpm", i(20)), {command(CommandKind::setTempo, 20)}},
      {"bpm at 500", message("/ostinel/bpm", d(500)), {command(CommandKind::setTempo, 500)}},
      {"bpm under 20", message("/ostinel/bpm", f(19.99f)), {drop(OscDrop::wrongArguments)}},
      {"bpm over 500", message("/ostinel/bpm", d(500.01)), {drop(OscDrop::wrongArguments)}},
      {"bpm NaN", message("/ostinel/bpm", d(nan)), {drop(OscDrop::wrongArguments)}},
      {"bpm inf", message("/ostinel/bpm", d(inf)), {drop(OscDrop::wrongArguments)}},
      {"bpm negative", message("/ostinel/bpm", i(-128)), {drop(OscDrop::wrongArguments)}},
      {"bpm none", message("/ostinel/bpm"), {drop(OscDrop::wrongArguments)}},
      {"bpm string", message("/ostinel/bpm", s("128")), {drop(OscDrop::wrongArguments)}},
      {"bpm true",
       message("/ostinel/bpm", [](lo_message m) { lo_message_add_true(m); }),
       {drop(OscDrop::wrongArguments)}},
      {"bpm two",
       message("/ostinel/bpm", [](lo_message m) { lo_message_add_float(m, 128), lo_message_add_float(m, 1); }),
       {drop(OscDrop::wrongArguments)}},
      {"range auto", message("/ostinel/range", s("auto")), {range(0, true)}},
      {"range fixed", message("/ostinel/range", s("fixed")), {range(0)}},
      {"range i", message("/ostinel/range", i(96)), {range(96)}},
      {"range f at 60", message("/ostinel/range", f(60)), {range(60)}},
      {"range d at 150", message("/ostinel/range", d(150)), {range(150)}},
      {"range under 60", message("/ostinel/range", f(59.5f)), {drop(OscDrop::wrongArguments)}},
      {"range over 150", message("/ostinel/range", i(151)), {drop(OscDrop::wrongArguments)}},
      {"range a button's 1", message("/ostinel/range", i(1)), {drop(OscDrop::wrongArguments)}},
      {"range NaN", message("/ostinel/range", d(nan)), {drop(OscDrop::wrongArguments)}},
      {"range other text", message("/ostinel/range", s("Auto")), {drop(OscDrop::wrongArguments)}},
      {"range none", message("/ostinel/range"), {drop(OscDrop::wrongArguments)}},
      {"range true",
       message("/ostinel/range", [](lo_message m) { lo_message_add_true(m); }),
       {drop(OscDrop::wrongArguments)}},
      {"range two",
       message("/ostinel/range", [](lo_message m) { lo_message_add_string(m, "auto"), lo_message_add_int32(m, 96); }),
       {drop(OscDrop::wrongArguments)}},
      {"bar auto", message("/ostinel/bar", s("auto")), {bar(true)}},
      {"bar manual", message("/ostinel/bar", s("manual")), {bar(false)}},
      {"bar other text", message("/ostinel/bar", s("Manual")), {drop(OscDrop::wrongArguments)}},
      {"bar a button's 1", message("/ostinel/bar", i(1)), {drop(OscDrop::wrongArguments)}},
      {"bar none", message("/ostinel/bar"), {drop(OscDrop::wrongArguments)}},
      {"unknown", message("/ostinel/pause"), {drop(OscDrop::unknown)}},
      {"other case", message("/OSTINEL/tap"), {drop(OscDrop::unknown)}},
      {"trailing slash", message("/ostinel/tap/"), {drop(OscDrop::unknown)}},
      {"a pattern", message("/ostinel/*"), {drop(OscDrop::unknown)}},
      {"empty", {}, {drop(OscDrop::malformed)}},
      {"text", text("hello world\n"), {drop(OscDrop::malformed)}},
      {"no terminator", text("/ostinel/tap"), {drop(OscDrop::malformed)}},
      {"truncated argument", truncated, {drop(OscDrop::malformed)}},
      {"bundle of two",
       bundle({message("/ostinel/bpm", f(90)), message("/ostinel/tap")}),
       {command(CommandKind::setTempo, 90), command(CommandKind::tap)}},
      {"bundle in a bundle",
       bundle({bundle({message("/ostinel/half")}), message("/x")}),
       {command(CommandKind::halfTime), drop(OscDrop::unknown)}},
      {"bundle, one bad",
       bundle({text("junk"), message("/ostinel/stop")}),
       {drop(OscDrop::malformed), command(CommandKind::stop)}},
      {"empty bundle", bundle({}), {drop(OscDrop::malformed)}},
      {"bundle header only", text(std::string_view("#bundle\0\0\0", 10)), {drop(OscDrop::malformed)}},
      {"bundle size past its end",
       [] {
         Bytes b = bundle({message("/ostinel/tap")});
         // Byte 19 is the low byte of the first element's size. The tap is 20 bytes long, so the
         // size now says 24 and points 4 bytes past the end of the packet.
         b[19] = static_cast<std::uint8_t>(b[19] + 4);
         return b;
       }(),
       {drop(OscDrop::malformed)}},
      {"bundles nested too deep", deep, {drop(OscDrop::malformed)}},
  };
  // Vectors are compared whole, so a missing, extra or reordered verdict fails too, and `what`
  // names the row. The empty row passes size 0 with a pointer that may be null.
  for (const Case& c : cases) EXPECT_EQ(decodeOscPacket(c.packet.data(), c.packet.size()), c.expected) << c.what;
}

// Past the cap a packet yields exactly one more verdict, a malformed drop, and the rest of it is
// ignored.
TEST(OscCommand, APacketHoldsAtMostSoManyMessages) {
  const std::vector<Bytes> taps(maxOscMessagesPerPacket + 10, message("/ostinel/tap"));
  // The cap reached deep inside nested bundles ends the whole packet with one drop, not one a level.
  const std::vector<Bytes> inner(maxOscMessagesPerPacket / 2 + 10, message("/ostinel/tap"));
  // Neither inner bundle need pass the cap alone, but together they hold at least 19 messages more
  // than it. The tap after them, one level further out, would add a verdict if reaching the cap
  // ended only the bundle in which it happened.
  const Bytes nested = bundle({bundle({bundle(inner), bundle(inner)}), message("/ostinel/tap")});
  for (const Bytes& b : {bundle(taps), nested}) {
    const std::vector<OscVerdict> v = decodeOscPacket(b.data(), b.size());
    // The cap's worth of messages plus the closing drop. A drop added at each level on the way out
    // would make the nested packet's list longer.
    ASSERT_EQ(v.size(), maxOscMessagesPerPacket + 1);
    EXPECT_EQ(v.back(), drop(OscDrop::malformed));
  }
}

TEST(OscCommand, DropsAreWrittenByKind) {
  EXPECT_EQ(oscDropsText({}), "");
  // The counts stand in the order of `OscDrop`. Kinds with a zero count are left out, so 3, 0, 2,
  // 0, 1 gives three parts and not five.
  EXPECT_EQ(oscDropsText({3, 0, 2, 0, 1}), "3 malformed, 2 wrong arguments, 1 too many at once");
}

// A UDP socket of the test's own on loopback, sending to the input.
class Sender {
 public:
  // Binds to port 0 so that the system picks a free port, then reads the choice back. The port has
  // to be known before anything is sent, because tests compare `from()` with the sender reported
  // in each command.
  explicit Sender(bool ipv6 = false) : ipv6_(ipv6), fd_(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_storage a = loopback(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), length());
    // Goes in as the room available and comes back as the size of the address written.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port : reinterpret_cast<sockaddr_in&>(a).sin_port);
  }
  ~Sender() { ::close(fd_); }
  // A copy would hold the same descriptor, and the first of the two to be destroyed would close it
  // under the other.
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // One call is one datagram, and an empty `b` still sends one, with no payload.
  void send(const Bytes& b, std::uint16_t to) const {
    const sockaddr_storage a = loopback(to);
    ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&a), length());
  }
  // Must match the text the input puts in `Command::from`, with brackets around an IPv6 address to
  // set its colons apart from the port's.
  std::string from() const { return (ipv6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_); }

 private:
  sockaddr_storage loopback(std::uint16_t port) const {
    // Zeroed first, so the fields not set below, such as the IPv6 scope and flow label, don't
    // carry stray values into the socket calls.
    sockaddr_storage a{};
    if (ipv6_) {
      auto& in6 = reinterpret_cast<sockaddr_in6&>(a);
      in6.sin6_family = AF_INET6;
      // This constant is already in network order, unlike `INADDR_LOOPBACK` in the other branch,
      // which needs `htonl`.
      in6.sin6_addr = in6addr_loopback;
      in6.sin6_port = htons(port);
    } else {
      auto& in = reinterpret_cast<sockaddr_in&>(a);
      in.sin_family = AF_INET;
      in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      in.sin_port = htons(port);
    }
    return a;
  }
  // The size of the family's own address rather than of `sockaddr_storage`, since some systems
  // refuse a length that doesn't fit the family.
  socklen_t length() const { return ipv6_ ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }

  bool ipv6_;
  int fd_;
  std::uint16_t port_ = 0;
};

// An input on loopback whose commands the test collects on its own main thread.
struct Listening {
  explicit Listening(const std::string& host = "127.0.0.1", std::vector<IpNetwork> senders = {})
      : main(std::make_shared<test::FakeMainThread>()) {
    // Port 0 lets each test have a free port, to be read from `input->port()`. The callback keeps
    // `this`, so a `Listening` has to stay where it was built for as long as the input lives.
    auto opened = OscCommandInput::open(OscInOptions{{host, 0}, std::move(senders)}, main,
                                        [this](Command c) { commands.push_back(std::move(c)); });
    // `open` gives either the input or an error text. `ASSERT_*` can't be used in a constructor,
    // so a failure is recorded and `input` stays null, which is why tests check it before going
    // on.
    if (auto* error = std::get_if<std::string>(&opened))
      ADD_FAILURE() << *error;
    else
      input = std::move(std::get<0>(opened));
  }
  // Commands reach the vector only while the fake main thread is pumped, so waiting and delivering
  // are the same step. It returns at `n` or more; a test that needs exactly `n` checks the size
  // afterwards.
  bool waitForCommands(std::size_t n) {
    return main->pumpUntil([&] { return commands.size() >= n; });
  }
  // Drops never reach the callback, so the input's own counter for that kind is polled instead.
  bool waitForDrops(OscDrop kind, std::uint64_t n) {
    return main->pumpUntil([&] { return input->dropped()[static_cast<std::size_t>(kind)] >= n; });
  }

  std::shared_ptr<test::FakeMainThread> main;
  std::unique_ptr<OscCommandInput> input;
  std::vector<Command> commands;
};

TEST(OscCommandInput, HandsEachCommandOverWithItsSender) {
  Listening in;
  ASSERT_TRUE(in.input);
  Sender sender;
  const std::vector<std::pair<Bytes, CommandKind>> sent = {
      {message("/ostinel/resync"), CommandKind::resync},
      {message("/ostinel/half"), CommandKind::halfTime},
      {message("/ostinel/double"), CommandKind::doubleTime},
      {message("/ostinel/tap"), CommandKind::tap},
      {message("/ostinel/bpm", [](lo_message m) { lo_message_add_float(m, 87); }), CommandKind::setTempo},
      {message("/ostinel/start"), CommandKind::start},
      {message("/ostinel/stop"), CommandKind::stop},
  };
  // All are sent before any is awaited, so this also shows that the hand-over keeps the order in
  // which they came.
  for (const auto& [packet, kind] : sent) sender.send(packet, in.input->port());
  ASSERT_TRUE(in.waitForCommands(sent.size()));
  ASSERT_EQ(in.commands.size(), sent.size());
  for (std::size_t k = 0; k < sent.size(); ++k) {
    EXPECT_EQ(in.commands[k].kind, sent[k].second);
    EXPECT_EQ(in.commands[k].source, CommandSource::osc);
    EXPECT_EQ(in.commands[k].from, sender.from());
  }
  // The fifth packet is the one with a tempo. 87 is exact as a float, so it can be compared
  // without a tolerance.
  EXPECT_EQ(in.commands[4].bpm, 87);
  // Taken and dropped together account for each packet sent: none was lost, counted twice or
  // refused.
  EXPECT_EQ(in.input->taken(), sent.size());
  EXPECT_EQ(in.input->dropped(), OscDropCounts{});
}

// Every command of the table, at its address with the arguments its row takes.
TEST(OscCommandInput, EachCommandOfTheTableReachesTheHandlerAtItsAddress) {
  Listening in;
  ASSERT_TRUE(in.input);
  Sender sender;
  for (const CommandRow& row : commandTable) {
    const std::string path(row.oscAddress);
    // Rows that match neither test below are sent with no argument. A new kind of
    // `CommandArguments` needs its own branch here and its own expectation further down.
    std::function<void(lo_message)> add = [](lo_message) {};
    if (row.arguments == CommandArguments::tempo) add = [](lo_message m) { lo_message_add_double(m, 87.5); };
    if (row.arguments == CommandArguments::range || row.arguments == CommandArguments::bar)
      add = [](lo_message m) { lo_message_add_string(m, "auto"); };
    sender.send(message(path.c_str(), add), in.input->port());
  }
  ASSERT_TRUE(in.waitForCommands(commandTable.size()));
  ASSERT_EQ(in.commands.size(), commandTable.size());
  // One socket sends the rows in table order, so the command at `i` belongs to the row at `i`.
  for (std::size_t i = 0; i < commandTable.size(); ++i) {
    const CommandRow& row = commandTable[i];
    SCOPED_TRACE(row.oscAddress);
    const Command& c = in.commands[i];
    EXPECT_EQ(c.kind, row.kind);
    EXPECT_EQ(c.source, CommandSource::osc);
    EXPECT_EQ(c.from, sender.from());
    // Only a tempo row carries a number. A range row was sent "auto", so its `bpm` stays 0 and the
    // flag is set instead.
    EXPECT_EQ(c.bpm, row.arguments == CommandArguments::tempo ? 87.5 : 0);
    EXPECT_EQ(c.rangeAuto, row.arguments == CommandArguments::range);
    EXPECT_EQ(c.barAuto, row.arguments == CommandArguments::bar);
  }
  EXPECT_EQ(in.input->dropped(), OscDropCounts{});
}

TEST(OscCommandInput, HearsOnlyTheSendersOfItsList) {
  const Bytes tap = message("/ostinel/tap");
  {
    Listening in("127.0.0.1", parseIpNetworks({"10.0.0.0/8", "::1"}).valid);
    Sender sender;
    for (int k = 0; k < 3; ++k) sender.send(tap, in.input->port());
    // Waiting for all three refusals first gives the empty command list below its meaning; checked
    // at once, it would be empty merely because nothing had been read yet.
    ASSERT_TRUE(in.waitForDrops(OscDrop::notAllowed, 3));
    EXPECT_TRUE(in.commands.empty());
    EXPECT_EQ(in.input->taken(), 0u);
  }
  {
    Listening in("127.0.0.1", parseIpNetworks({"10.0.0.0/8", "127.0.0.0/8"}).valid);
    Sender sender;
    sender.send(tap, in.input->port());
    ASSERT_TRUE(in.waitForCommands(1));
    EXPECT_EQ(in.input->dropped()[static_cast<std::size_t>(OscDrop::notAllowed)], 0u);
  }
  // Every address: IPv4 and IPv6 senders on one socket, each matched and shown in its own form.
  {
    Listening in("", parseIpNetworks({"127.0.0.1", "::1"}).valid);
    Sender v4;
    Sender v6(true);
    v4.send(tap, in.input->port());
    // The IPv6 packet goes out only after the IPv4 one has arrived, which settles which command is
    // at index 0 and which at 1.
    ASSERT_TRUE(in.waitForCommands(1));
    v6.send(tap, in.input->port());
    ASSERT_TRUE(in.waitForCommands(2));
    EXPECT_EQ(in.commands[0].from, v4.from());
    EXPECT_EQ(in.commands[1].from, v6.from());
  }
}

TEST(OscCommandInput, CountsHostilePacketsAndGoesOn) {
  Listening in;
  Sender sender;
  const std::uint16_t port = in.input->port();
  sender.send({}, port);
  sender.send(text("GET / HTTP/1.1\r\n\r\n"), port);
  // Near the largest payload a UDP datagram over IPv4 can hold (65,507 bytes), so it arrives as
  // one big packet of bytes that aren't OSC.
  sender.send(Bytes(65000, 0xff), port);
  // The outer bundle is well formed, but its one element is the bare 7 bytes "#bundle", with no
  // null or time tag.
  sender.send(bundle({text("#bundle")}), port);
  sender.send(message("/ostinel/dance"), port);
  sender.send(message("/ostinel/bpm", [](lo_message m) { lo_message_add_string(m, "fast"); }), port);
  // The valid command goes last: once it has come through, the packets before it have been read
  // and the counts are final.
  sender.send(message("/ostinel/resync"), port);
  ASSERT_TRUE(in.waitForCommands(1));
  // Four malformed (the empty one, the HTTP text, the 0xff bytes and the broken bundle), one
  // unknown address and one wrong argument.
  EXPECT_EQ(in.input->dropped(), (OscDropCounts{4, 1, 1, 0, 0}));
  EXPECT_EQ(in.commands.at(0).kind, CommandKind::resync);
}

// Draining as it sends keeps the waiting batch short, so the commands refused here are refused by
// the rate limit and not by a main thread that has fallen behind.
TEST(OscCommandInput, AFloodOfCommandsIsHeldToTheRateEvenWhenTheMainThreadKeepsUp) {
  Listening in;
  Sender sender;
  const Bytes tap = message("/ostinel/tap");
  const auto start = std::chrono::steady_clock::now();
  constexpr int flood = 5000;
  for (int k = 0; k < flood; ++k) {
    sender.send(tap, in.input->port());
    if (k % 16 == 0) in.main->drain();  // the hand-over never fills
  }
  // Until the reader has taken what the socket held (loopback may drop some of a flood itself).
  std::uint64_t seen = 0;
  // Ends after five looks in a row, 20 ms apart, with no change in the total. Waiting for all 5000
  // could go on for ever, as UDP may lose some.
  for (int quiet = 0; quiet < 5;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    in.main->drain();
    const std::uint64_t now = in.input->taken() + in.input->dropped()[static_cast<std::size_t>(OscDrop::queueFull)];
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
  const double elapsedSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A burst of `maxCommandsWaiting` may pass at once, then `maxOscCommandsPerSec` for each second
  // elapsed, with 1 to spare for rounding. The time runs from before the first send to after the
  // last look, so it covers the whole span in which commands could be taken.
  EXPECT_LE(in.input->taken(), maxCommandsWaiting + maxOscCommandsPerSec * elapsedSec + 1);
  // Each command counted as taken also reached the callback, so the limit refuses commands before
  // the hand-over and loses none after it.
  EXPECT_EQ(in.commands.size(), in.input->taken());
  EXPECT_GT(in.input->dropped()[static_cast<std::size_t>(OscDrop::queueFull)], 0u);
  EXPECT_LE(seen, static_cast<std::uint64_t>(flood));
}

TEST(OscCommandInput, APortAlreadyTakenIsAStartError) {
  Listening first;
  ASSERT_TRUE(first.input);
  // `first` is still open and holds the port the system gave it, so asking for that same number
  // must fail.
  const auto second = OscCommandInput::open(OscInOptions{{"127.0.0.1", first.input->port()}, {}},
                                            std::make_shared<test::FakeMainThread>(), [](Command) {});
  // Index 1 is the error text: a port in use is reported to the caller as a value, not thrown.
  ASSERT_EQ(second.index(), 1u);
  EXPECT_EQ(std::get<1>(second), "OSC in can't listen on 127.0.0.1 port " + std::to_string(first.input->port()) +
                                     ": Address already in use");
}

TEST(OscCommandInput, NothingReachesTheCallbackOnceItIsGone) {
  Listening in;
  Sender sender;
  sender.send(message("/ostinel/tap"), in.input->port());
  // Waits until the hand-over is queued on the main thread but doesn't run it. The order matters:
  // the input is destroyed with its task still waiting, and only then does `drain` run that task,
  // which must find the input gone and leave the callback alone.
  ASSERT_TRUE(in.main->waitForPosted());
  in.input.reset();
  in.main->drain();
  EXPECT_TRUE(in.commands.empty());
}

}  // namespace
}  // namespace ostinel
