#pragma once
// Tests that enable Link run in a network namespace of their own with loopback alone.

#include <string>

namespace ostinel::test {

/// Call first in main: unless this process already has loopback alone, runs the program again
/// inside a new network namespace (`unshare --net`, then `ip link set lo up`) and never returns.
/// Returns when it already runs in one, or when none can be made (see `privateNetworkSkipReason`).
void enterPrivateNetwork(int argc, char** argv);

/// Why tests that enable Link must skip in this process; empty when they may run.
const std::string& privateNetworkSkipReason();

}  // namespace ostinel::test
