#pragma once
// QR codes read back the way a phone reads them: drawn into an image and decoded by zbarimg
// (Debian's zbar-tools).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostinel::test {

/// Modules row by row from the top, true for dark.
using QrModules = std::vector<std::vector<bool>>;

/// The modules a terminal shows for `text` in UTF-8 half blocks (blank: both dark, ▀: upper
/// light, ▄: lower light, █: both light), two rows a line; none for another character or lines of
/// different lengths.
std::optional<QrModules> modulesFromHalfBlocks(std::string_view text);

/// What zbarimg reads in `modules`, drawn into a greyscale image in the folder `dir` with a light
/// quiet zone around them; none when it finds no code.
std::optional<std::string> decodeQr(const QrModules& modules, const std::string& dir);

/// What zbarimg reads in the image file at `path` (PNG, PGM); none when it finds no code.
std::optional<std::string> decodeQrFile(const std::string& path);

}  // namespace ostinel::test
