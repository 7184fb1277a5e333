#include "common/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace ostinel {
namespace {

// The program's library search path (LD_LIBRARY_PATH, its run path with $ORIGIN expanded, the
// system's folders), as the loader would search it for the program itself. Asked for explicitly
// because dlopen searches the run path of its caller, which under a sanitizer is the runtime.
std::vector<std::string> librarySearchPath() {
  std::vector<std::string> dirs;
  void* self = dlopen(nullptr, RTLD_LAZY);
  if (!self) return dirs;
  Dl_serinfo size{};
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::vector<Dl_serinfo> storage(size.dls_size / sizeof(Dl_serinfo) + 1);
    Dl_serinfo* info = storage.data();
    *info = size;
    if (dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt; ++i) {
        const char* dir = info->dls_serpath[i].dls_name;
        if (dir && *dir) dirs.emplace_back(dir);  // an empty entry would mean the working folder
      }
    }
  }
  dlclose(self);
  return dirs;
}

// Where `fileName` is in the program's library search path; "" when it is not there.
std::string modulePath(const std::string& fileName) {
  for (const std::string& dir : librarySearchPath()) {
    std::string path = dir + "/" + fileName;
    if (::access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}

void* openModule(const std::string& fileName) {
  const std::string path = modulePath(fileName);
  // Found but unusable: dlerror() says why. Not found: dlopen by name, for dlerror()'s text.
  return dlopen(path.empty() ? fileName.c_str() : path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

bool moduleInstalled(const std::string& fileName) { return !modulePath(fileName).empty(); }

void* moduleSymbol(const std::string& fileName, const char* symbol, std::string& error) {
  // Never closed: code and data of a module may be in use until the process ends.
  void* handle = openModule(fileName);
  if (!handle) {
    const char* why = dlerror();
    error = "can't load the program's module " + fileName + " (" + (why ? why : "not found") +
            "); is the installation complete?";
    return nullptr;
  }
  void* found = dlsym(handle, symbol);
  if (!found) {
    error = "the program's module " + fileName + " has no " + symbol + "; it belongs to another version";
    return nullptr;
  }
  return found;
}

}  // namespace ostinel
