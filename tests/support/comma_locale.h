#pragma once
// A locale with a decimal comma, for tests that numbers keep their point whatever the locale.

namespace ostinel::test {

/// Switches LC_NUMERIC to a German locale (decimal comma), building it from the system's locale
/// sources into a temporary folder when it is not installed. False when impossible.
bool useCommaLocale();

}  // namespace ostinel::test
