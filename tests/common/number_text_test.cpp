// Numbers as text: printf's C-locale digits whatever the process locale, and whole-text parsing.

#include "common/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "tests/support/comma_locale.h"

namespace ostinel {
namespace {

// The reference the formatter is held to. snprintf follows the process locale, so this matches
// only while the C locale is set, and the locale test uses that to probe for a comma. The buffer
// must hold the largest double, 309 digits before the point.
std::string printfFixed(double v, int decimals, int width) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
  return buf;
}

// The exact binary value is rounded, ties to even, as glibc's printf does.
TEST(NumberText, FixedMatchesPrintfInTheCLocale) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {0.0, -0.0, 0.05, 0.25, 0.35, 1.5, 2.5, -2.5, 124.994, 125.25, 1234.567, 7140.0, 1e20, 1e300,
                   std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), inf, -inf}) {
    for (int decimals : {0, 1, 2}) {
      for (int width : {0, 6, 7}) {
        EXPECT_EQ(formatFixed(v, decimals, static_cast<std::size_t>(width)), printfFixed(v, decimals, width))
            << v << " %" << width << "." << decimals << "f";
      }
    }
  }
  std::string out = "at ";
  // 3.25 is exact in binary, so this is a true tie and goes to the even digit, 3.2; the text
  // already in the string must stay.
  appendFixed(out, 3.25, 1);
  EXPECT_EQ(out, "at 3.2");
}

TEST(NumberText, ShortestDecimalKeepsAPoint) {
  // A whole number gains ".0", but exponent forms, inf and nan are left without one.
  EXPECT_EQ(shortestDecimal(500), "500.0");
  EXPECT_EQ(shortestDecimal(0.1), "0.1");
  EXPECT_EQ(shortestDecimal(-2), "-2.0");
  EXPECT_EQ(shortestDecimal(1e300), "1e+300");
  EXPECT_EQ(shortestDecimal(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(shortestDecimal(std::nan("")), "nan");
}

TEST(NumberText, ParsesTheWholeTextOnly) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  // A leading plus, an exponent and hex floats are accepted: 0x1p7 is 1 times 2 to the 7th, 128. A
  // space at either end or a trailing unit refuses the whole text rather than giving its numeric
  // part.
  for (const Case& c : {Case{"120", 120.0}, Case{"+96.5", 96.5}, Case{"0x1p7", 128.0}, Case{"1e2", 100.0},
                        Case{"-inf", -std::numeric_limits<double>::infinity()}, Case{"", std::nullopt},
                        Case{" 120", std::nullopt}, Case{"120 ", std::nullopt}, Case{"120bpm", std::nullopt},
                        Case{"1,5", std::nullopt}, Case{"fast", std::nullopt}}) {
    EXPECT_EQ(parseWholeDouble(c.text), c.want) << "[" << c.text << "]";
  }
  // NaN never equals itself, so it cannot be a row in the table above.
  EXPECT_TRUE(std::isnan(*parseWholeDouble("nan")));
  // The explicit length 4 keeps the NUL and the 3 in the string; without it the text would be just
  // "12", which parses.
  EXPECT_EQ(parseWholeDouble(std::string("12\0"
                                         "3",
                                         4)),
            std::nullopt);  // an embedded NUL ends nothing
}

// The window's toolkit switches to the user's locale; numbers keep their decimal point both ways.
TEST(NumberText, DecimalPointWhateverTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string the pointer refers to.
  const std::string saved = previous ? previous : "C";
  if (!test::useCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma available";
  // Shows the comma locale is really in force; without it the checks below could pass without
  // testing anything. Results are gathered first and compared once the old locale is back.
  const std::string probe = printfFixed(1.5, 1, 0);
  const std::string fixed = formatFixed(1.5, 1);
  const std::string shortest = shortestDecimal(1.5);
  const std::optional<double> parsed = parseWholeDouble("1.5");
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(probe, "1,5");  // the C library writes a comma here
  EXPECT_EQ(fixed, "1.5");
  EXPECT_EQ(shortest, "1.5");
  EXPECT_EQ(parsed, 1.5);
}

}  // namespace
}  // namespace ostinel
