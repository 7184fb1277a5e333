// Device listing when no sound server answers; the listing against a real server is a live test.

#include "engine/input/input_device.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "tests/support/test_env.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;

// Points the PulseAudio client at a fresh temporary directory before each test, so that a sound
// server of the desktop session is not found through the environment. The tests then check both
// the result of inputDevices() and how long it takes.
class InputDevicesWithoutServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    // With a file holding just a newline, the client reads no default server from the user's own
    // configuration.
    std::ofstream(dir.path() / "client.conf").put('\n');
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", (dir.path() / "client.conf").c_str(), 1);
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("DISPLAY");
  }
  test::EnvGuard env{{"XDG_RUNTIME_DIR", "PULSE_SERVER", "PULSE_CLIENTCONFIG", "DISPLAY"}};
  test::TempDir dir;
};

TEST_F(InputDevicesWithoutServer, NoServerGivesAnEmptyListQuickly) {
  const auto t = std::chrono::steady_clock::now();
  EXPECT_TRUE(inputDevices().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - t, 1s);
}

TEST_F(InputDevicesWithoutServer, ServerThatNeverAnswersGivesAnEmptyListWithinTwoSeconds) {
  // A socket that takes connections into its backlog and never says a word.
  const auto path = dir.path() / "silent";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The zeroed struct and the size less one keep the path terminated; a longer path would be cut.
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Without an accept() the kernel still completes the connection, so the client gets past
  // connecting and waits for a reply.
  ASSERT_EQ(::listen(fd, 4), 0);
  ::setenv("PULSE_SERVER", ("unix:" + path.string()).c_str(), 1);

  const auto t = std::chrono::steady_clock::now();
  EXPECT_TRUE(inputDevices().empty());
  // Half a second of slack over the two seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - t, 2500ms);
  ::close(fd);
}

}  // namespace
}  // namespace ostinel
