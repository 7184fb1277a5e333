/*
 * Runs helper programs through posix_spawnp and reaps them. A pid from spawn stays a zombie until
 * waitExit collects it, and it can be collected only once; runOk does both steps in a row.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace ostinel::test {

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
  for (const auto& e : extraEnv) envStore.push_back(e);
  // Pointers are taken only once envStore is complete, because a push_back that reallocates would
  // move the strings they point into.
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int waitExit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  // A child ended by a signal has no exit status and gives -1, so runOk counts it as failed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool runOk(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  const pid_t pid = spawn(argv, extraEnv);
  return pid >= 0 && waitExit(pid) == 0;
}

}  // namespace ostinel::test
