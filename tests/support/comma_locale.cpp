/*
 * Switches the process's LC_NUMERIC to a German locale, trying the installed one first and then
 * one that localedef compiles into a temporary folder, which later runs find and reuse.
 */
#include "tests/support/comma_locale.h"

#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace ostinel::test {

bool useCommaLocale() {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  // The C library remembers a failed lookup, so build before the one try with LOCPATH.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ostinel-locales";
  const std::filesystem::path locale = dir / "de_DE.UTF-8";
  std::error_code ec;
  if (!std::filesystem::exists(locale, ec)) {
    std::filesystem::create_directories(dir, ec);
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + locale.string() + "' >/dev/null 2>&1";
    // Only a failure to launch the command ends here; when localedef itself fails, setlocale below
    // returns null.
    if (std::system(cmd.c_str()) == -1) return false;
  }
  ::setenv("LOCPATH", dir.c_str(), 1);
  const bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  ::unsetenv("LOCPATH");
  return ok;
}

}  // namespace ostinel::test
