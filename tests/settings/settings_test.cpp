// The settings file holds the remote page's token: nobody else may read it at any moment, and a
// file that can't be written is named.
#include "settings/settings.h"

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace ostinel {
namespace {

namespace fs = std::filesystem;

const std::string token = "0123456789abcdef0123456789abcdef";

// Stores the token as the remote page does.
std::optional<std::string> writeToken(Settings& settings) {
  StoredSettings values;
  values.webToken = token;
  return settings.write(option::webToken, values);
}

// Settings kept under `config` (as XDG_CONFIG_HOME would put them), with a umask that leaves files
// readable by others unless the program says otherwise.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config.ok());
    previousUmask = ::umask(022);
    useFolder(config.path());
  }
  void TearDown() override { ::umask(previousUmask); }
  static void useFolder(const fs::path& dir) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.string()));
  }
  fs::path folder() const { return config.path() / "ostinel"; }
  fs::path file() const { return folder() / "ostinel.conf"; }
  static mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  test::TempDir config;
  mode_t previousUmask = 0;
};

TEST_F(SettingsFile, NoOtherUserCanReadTheTokenAtAnyMoment) {
  // Another user's process polling the folder: each start makes the folder and the file anew.
  for (int start = 0; start < 20; ++start) {
    SCOPED_TRACE(start);
    fs::remove_all(folder());
    std::atomic<bool> polling{true};
    std::atomic<mode_t> openFolder{0}, openFile{0};
    std::thread poller([&] {
      while (polling) {
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(folder(), ec)) {
          // The store's lock file holds a process id, nothing of the settings.
          if (e.path().extension() != ".lock") openFile |= modeOf(e.path()) & 077;
        }
        openFolder |= modeOf(folder()) & 077;
      }
    });
    Settings settings;
    EXPECT_EQ(writeToken(settings), std::nullopt);
    EXPECT_EQ(settings.write(option::host, StoredSettings()), std::nullopt);
    polling = false;
    poller.join();
    EXPECT_EQ(openFolder.load(), 0u);
    EXPECT_EQ(openFile.load(), 0u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(Settings().readAll().webToken, token);
  }
}

TEST_F(SettingsFile, KeepsTheModesOfAFolderItDidNotMake) {
  for (const mode_t mode : {0755u, 0750u, 0711u}) {
    SCOPED_TRACE(mode);
    fs::remove_all(folder());
    fs::create_directory(folder());
    ::chmod(folder().c_str(), mode);
    std::ofstream(file()) << "[General]\nhost=127.0.0.1:8080\n";
    ::chmod(file().c_str(), 0644);
    Settings settings;
    EXPECT_EQ(settings.write(option::glide, StoredSettings()), std::nullopt);
    EXPECT_EQ(modeOf(file()), 0644u);  // nothing secret in it yet
    EXPECT_EQ(writeToken(settings), std::nullopt);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(folder()), mode);
  }
}

TEST_F(SettingsFile, NamesTheFileThatCantBeWrittenAndLeavesWhatIsInTheWay) {
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& folder);
    const char* reason;
    fs::path inTheWay;
  };
  const Case cases[] = {
      {"a file where the folder must be", [](const fs::path& f) { std::ofstream(f) << "mine\n"; }, "Not a directory",
       folder()},
      {"a folder where the file must be",
       [](const fs::path& f) {
         fs::create_directories(f / "ostinel.conf");
         ::chmod((f / "ostinel.conf").c_str(), 0755);
       },
       "Is a directory", file()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    c.arrange(folder());
    const mode_t before = modeOf(c.inTheWay);
    Settings settings;
    const std::string why = "can't write " + file().string() + ": " + c.reason;
    EXPECT_EQ(settings.keepable(), why);
    EXPECT_EQ(writeToken(settings), why);
    EXPECT_EQ(modeOf(c.inTheWay), before);
  }
}

// A read-only file system stops root too: a tmpfs, in a mount namespace of a child's own.
TEST_F(SettingsFile, NamesTheFileOnAReadOnlyFileSystem) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", config.path().c_str(), "tmpfs", 0, nullptr) != 0)
      ::_exit(77);
    fs::create_directory(folder());
    std::ofstream(file()) << "[General]\nhost=127.0.0.1:8080\n";
    int failures = 0;
    for (const bool folderThere : {true, false}) {
      if (!folderThere) fs::remove_all(folder());
      if (::mount(nullptr, config.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(77);
      Settings settings;
      const std::string why = "can't write " + file().string() + ": Read-only file system";
      for (const std::optional<std::string>& said : {settings.keepable(), writeToken(settings)}) {
        if (said == why) continue;
        std::cerr << (folderThere ? "folder there: " : "no folder: ") << said.value_or("(kept)") << "\n";
        ++failures;
      }
      if (::mount(nullptr, config.path().c_str(), nullptr, MS_REMOUNT, nullptr) != 0) ::_exit(77);
    }
    ::_exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ostinel
