#pragma once
// Child processes for the live tests' private sound servers.

#include <sys/types.h>

#include <string>
#include <vector>

namespace ostinel::test {

/// Starts `argv` (looked up on PATH) with the current environment plus `extraEnv` ("NAME=value"),
/// its output discarded; -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});

/// Waits for `pid` to end; its exit status, or -1 when it did not exit normally.
int waitExit(pid_t pid);

/// Runs `argv` to its end (as `spawn`); true when it exits with status 0.
bool runOk(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});

}  // namespace ostinel::test
