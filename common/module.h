#pragma once
// The program's own shared modules (the FFmpeg decoder, the window), loaded only when needed.

#include <string>

namespace ostinel {

/// Finds `symbol` in the program's module `fileName`, loading the module on first use and
/// keeping it for the life of the process. The module is looked up through the program's
/// library search path: next to the program in the build tree, in its library folder once
/// installed. Returns null and sets `error` to a sentence naming the module when either is
/// missing. Any thread.
void* moduleSymbol(const std::string& fileName, const char* symbol, std::string& error);

/// Whether the program's module `fileName` is there to load (a package that brings it may not be
/// installed), looked up as moduleSymbol does; it is not loaded. Any thread.
bool moduleInstalled(const std::string& fileName);

}  // namespace ostinel
