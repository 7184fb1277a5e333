/*
 * Checks that printableText turns control bytes into visible escapes and leaves other text, UTF-8
 * included, as it is.
 */
#include "common/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ostinel {
namespace {

TEST(PrintableText, ControlCharactersBecomeEscapesSoTheTextStaysOneLine) {
  using namespace std::string_literals;
  struct Case {
    std::string text, shown;
  };
  // The s suffix keeps the NUL inside the string; a plain literal would end there.
  for (const Case& c : {Case{"127.0.0.1:8080", "127.0.0.1:8080"}, Case{"a\nlink=off", "a\\nlink=off"},
                        Case{"a\r\tb", "a\\r\\tb"}, Case{"nul\0x"s, "nul\\x00x"}, Case{"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
                        Case{"Monitor of \xc3\xa9t\xc3\xa9", "Monitor of \xc3\xa9t\xc3\xa9"}}) {
    EXPECT_EQ(printableText(c.text), c.shown);
  }
}

}  // namespace
}  // namespace ostinel
