#pragma once
// Numbers as text in the C locale, whatever locale the process runs in: the window's toolkit
// switches to the user's locale, and notes, logs and URLs must keep their decimal point.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostinel {

/// `value` as printf's "%W.Df" prints it in the C locale (W = `width`, D = `decimals`): rounded
/// from the exact binary value, ties to even, right-aligned with blanks to at least `width`.
std::string formatFixed(double value, int decimals, std::size_t width = 0);

/// Appends formatFixed(value, decimals) to `out`.
void appendFixed(std::string& out, double value, int decimals);

/// The shortest text that reads back as `value`, with at least one digit after the point
/// ("500.0"); infinities and NaN as "inf", "-inf", "nan".
std::string shortestDecimal(double value);

/// Parses the whole of `text` as a C-locale floating-point number (decimal, hexadecimal, inf,
/// nan); empty when there is a leading blank, trailing text or no number at all.
std::optional<double> parseWholeDouble(std::string_view text);

}  // namespace ostinel
