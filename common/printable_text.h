#pragma once
// Text from outside (a host typed, a device name, a settings file) shown on one line.

#include <string>
#include <string_view>

namespace ostinel {

/// `text` with every control character written as an escape ("\n", "\r", "\t", "\x00" ... "\x1f",
/// "\x7f"), so that it always prints as one line; everything else, UTF-8 included, unchanged. Pure.
std::string printableText(std::string_view text);

}  // namespace ostinel
