/*
 * Moves the test program into a network namespace with loopback alone by running it again through
 * unshare. On success execvp replaces the process, so returning means that it is already isolated
 * or that isolation failed, and the skip reason, empty or not, tells which.
 */
#include "tests/support/private_network.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/link_peer/link_peer.h"

namespace ostinel::test {

namespace {

std::string& skipReason() {
  static std::string reason = "enterPrivateNetwork was not called";
  return reason;
}

constexpr const char* markerVariable = "OSTINEL_PRIVATE_NETWORK";

// unshare's options that make a namespace here: as root, or through a user namespace.
std::vector<std::string> workingUnshare() {
  // Plain --net comes first and needs privilege; the user namespace is the fallback. The probe
  // also brings up loopback, so a missing ip command fails here and not after the exec.
  for (std::vector<std::string> options :
       {std::vector<std::string>{"--net"}, std::vector<std::string>{"--user", "--map-root-user", "--net"}}) {
    std::string probe = "unshare";
    for (const std::string& o : options) probe += " " + o;
    probe += " --fork sh -c 'ip link set lo up' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return options;
  }
  return {};
}

}  // namespace

void enterPrivateNetwork(int argc, char** argv) {
  if (onlyLoopbackNetwork()) {
    skipReason().clear();
    return;
  }
  // The marker survives the exec, so a second run that still sees other interfaces stops here
  // instead of starting itself again without end.
  if (std::getenv(markerVariable)) {
    skipReason() = "the private network namespace still shows interfaces other than loopback";
    return;
  }
  const std::vector<std::string> options = workingUnshare();
  if (options.empty()) {
    skipReason() =
        "no private network namespace can be made here (unshare --net and ip are needed); "
        "Link is never enabled outside one";
    return;
  }
  std::error_code ec;
  // Resolved to a real path now, because inside the shell /proc/self/exe would name the shell.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) {
    skipReason() = "can't find this test program to run it again in a private network namespace";
    return;
  }
  ::setenv(markerVariable, "1", 1);
  std::vector<std::string> args = {"unshare"};
  args.insert(args.end(), options.begin(), options.end());
  // The argument after the sh -c script becomes $0 and the rest "$@", so the shell execs this
  // program with its original arguments, spaces intact.
  args.insert(args.end(), {"--fork", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"", self});
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<char*> cargs;
  for (std::string& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  ::execvp("unshare", cargs.data());
  skipReason() = "unshare could not be run";
}

const std::string& privateNetworkSkipReason() { return skipReason(); }

}  // namespace ostinel::test
