#include "app/module.h"

#include <dlfcn.h>

namespace ostinel {

void* moduleSymbol(const std::string& fileName, const char* symbol, std::string& error) {
  // Never closed: code and data of a module may be in use until the process ends.
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = "can't load the program's module " + fileName + " (" +
            (why ? why : "not found") + "); is the installation complete?";
    return nullptr;
  }
  void* found = dlsym(handle, symbol);
  if (!found) {
    error = "the program's module " + fileName + " has no " + symbol +
            "; it belongs to another version";
    return nullptr;
  }
  return found;
}

}  // namespace ostinel
