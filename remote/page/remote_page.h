#pragma once
// The remote page: one HTML document with its style, script and fonts inside, made in the build.

#include <string_view>

namespace ostinel {

/// The page's HTML; static storage, any thread.
std::string_view remotePageHtml();

}  // namespace ostinel
