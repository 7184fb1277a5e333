// OSC in's texts: where it listens, and which senders are let in.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/ip_network.h"
#include "common/osc_in_address.h"

namespace ostinel {
namespace {

// A port alone gives an empty address. The brackets around an IPv6 address are taken off, and
// around an IPv4 one they are refused. Ports run from 1 to 65535, so 0 and 65536 mark the two
// edges.
TEST(OscInAddress, ReadsPortAloneOrWithANumericAddress) {
  struct Case {
    const char* text;
    std::optional<OscInAddress> expected;
  };
  const Case cases[] = {
      {"9100", OscInAddress{"", 9100}},
      {"0.0.0.0:9100", OscInAddress{"0.0.0.0", 9100}},
      {"127.0.0.1:1", OscInAddress{"127.0.0.1", 1}},
      {"[::1]:65535", OscInAddress{"::1", 65535}},
      {"[::]:9100", OscInAddress{"::", 9100}},
      {"0", std::nullopt},
      {"65536", std::nullopt},
      {"+9100", std::nullopt},
      {"9100 ", std::nullopt},
      {"", std::nullopt},
      {":9100", std::nullopt},
      {"desk.local:9100", std::nullopt},  // a socket binds to an address, not a name
      {"::1:9100", std::nullopt},         // which colon is the port's?
      {"[127.0.0.1]:9100", std::nullopt},
      {"10.0.0.256:9100", std::nullopt},
      {"127.0.0.1:", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseOscInAddress(c.text), c.expected) << c.text;
}

TEST(SenderFilter, LetsInHostsAndNetworksOfTheList) {
  const IpNetworks list =
      parseIpNetworks({"192.168.1.0/24", "10.0.0.5", "::1", "fd00::/8", "172.16.5.9/12", "[2001:db8::7]"});
  // Stops here if an entry was refused, since the cases below count on all six.
  ASSERT_TRUE(list.invalid.empty());
  struct Case {
    const char* sender;
    bool allowed;
  };
  const Case cases[] = {
      {"192.168.1.0", true},  {"192.168.1.255", true},
      {"192.168.2.1", false}, {"10.0.0.5", true},
      {"10.0.0.6", false},    {"::1", true},
      {"::2", false},         {"fd12:3456::1", true},
      {"fe80::1", false},     {"172.31.255.255", true},  // host bits below the prefix don't matter
      {"172.32.0.1", false},  {"2001:db8::7", true},
      {"2001:db8::8", false}, {"::ffff:10.0.0.5", true},  // an IPv4 sender as a dual-stack socket sees it
      {"127.0.0.1", false},
  };
  for (const Case& c : cases) {
    const std::optional<IpAddress> a = parseIpAddress(c.sender);
    // Must end the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(a) << c.sender;
    EXPECT_EQ(senderAllowed(list.valid, *a), c.allowed) << c.sender;
  }
  // No list: everyone; "everything" lists.
  EXPECT_TRUE(senderAllowed({}, *parseIpAddress("203.0.113.9")));
  // A /0 prefix compares no bits, yet the family still counts: the IPv4 one keeps IPv6 senders
  // out, while ::/0 admits IPv4 senders too.
  EXPECT_TRUE(senderAllowed(parseIpNetworks({"0.0.0.0/0"}).valid, *parseIpAddress("203.0.113.9")));
  EXPECT_FALSE(senderAllowed(parseIpNetworks({"0.0.0.0/0"}).valid, *parseIpAddress("2001:db8::1")));
  EXPECT_TRUE(senderAllowed(parseIpNetworks({"::/0"}).valid, *parseIpAddress("203.0.113.9")));
}

TEST(SenderFilter, RefusesEntriesThatAreNoHostOrNetwork) {
  const IpNetworks list = parseIpNetworks({"desk.local", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/-1",
                                           "10.0.0.0/8x", "10.0.0/8", "", "10.0.0.1/ 8", "1.2.3.4", "10.0.0.0/0"});
  EXPECT_EQ(list.valid.size(), 2u);
  // Refused entries come back as written and in the order given, even the empty one.
  EXPECT_EQ(list.invalid, (std::vector<std::string>{"desk.local", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/-1",
                                                    "10.0.0.0/8x", "10.0.0/8", "", "10.0.0.1/ 8"}));
}

}  // namespace
}  // namespace ostinel
