#pragma once
// The headless module: --listen and --list-devices, with the live engine, the sound server's
// client, the Arena client and the stored settings, but not the window's libraries. The program
// loads it only for those modes.

namespace ostinel {

/// File name of the headless module (found through the program's library search path).
inline constexpr const char* listenModuleName = "ostinel-listen.so";

/// Runs --listen or --list-devices from the program's arguments (parsed again inside the module);
/// returns the exit status. Main thread, before any other thread exists.
using ListenMain = int (*)(int argc, char** argv);
inline constexpr const char* listenMainSymbol = "ostinel_listen_main";

}  // namespace ostinel
