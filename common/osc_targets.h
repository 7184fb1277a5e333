#pragma once
// OSC targets as the user gives them: "HOST:PORT" texts, checked like Arena's host but with a port.

#include <string>
#include <string_view>
#include <vector>

namespace ostinel {

/// One valid target; plain value.
struct OscTarget {
  std::string text;  ///< as given ("127.0.0.1:9000")
  std::string host;  ///< name or address to resolve; IPv6 without brackets
  std::string port;  ///< decimal, 1-65535
};

/// A list of target texts sorted into those that can be sent to and those that cannot.
struct OscTargets {
  std::vector<OscTarget> valid;      ///< in the given order
  std::vector<std::string> invalid;  ///< as given, in the given order
};

/// Sorts `texts`: a host name, IPv4 address or bracketed IPv6 address, then ':' and a port 1-65535.
/// Resolves nothing. Pure, any thread.
OscTargets parseOscTargets(const std::vector<std::string>& texts);

/// The targets in a typed line, separated by commas or white space; empty pieces dropped. Pure.
std::vector<std::string> splitOscTargets(std::string_view line);

/// The targets joined for showing and storing ("a:1, b:2"). Pure.
std::string joinOscTargets(const std::vector<std::string>& targets);

}  // namespace ostinel
