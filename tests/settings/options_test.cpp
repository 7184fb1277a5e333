// The table of options itself: each row whole, and every row's value refused out of range in the
// one shape, wherever it comes from.
#include "settings/options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/number_text.h"

namespace ostinel {
namespace {

TEST(OptionTable, EachRowIsWholeAndNamedOnce) {
  std::set<std::string_view> flags, keys;
  for (const Option* row : allOptions) {
    SCOPED_TRACE(row->name);
    EXPECT_FALSE(row->name.empty());
    EXPECT_FALSE(row->help.empty());
    // Something reads it: a mode's command line or the settings file.
    EXPECT_TRUE(row->takes(listenMode) || row->takes(testMode) || row->takes(storedMode));
    EXPECT_EQ(row->takes(listenMode) || row->takes(testMode), !row->flag.empty());
    EXPECT_EQ(row->takes(storedMode), !row->key.empty());
    if (!row->flag.empty()) {
      EXPECT_TRUE(flags.insert(row->flag).second) << row->flag;
    }
    if (!row->key.empty()) {
      EXPECT_TRUE(keys.insert(row->key).second) << row->key;
    }
    EXPECT_EQ(std::holds_alternative<std::monostate>(row->member),
              row->kind == OptionKind::action || row == &option::start);
    if (row->kind == OptionKind::number) {
      EXPECT_LT(row->min, row->max);
      EXPECT_GE(row->fallback, row->min);
      EXPECT_LE(row->fallback, row->max);
      EXPECT_FALSE(row->unit.empty());
      EXPECT_EQ(row->help.find('{') == std::string_view::npos, row->helpText() == row->help);
    }
    EXPECT_EQ(row->helpText().find('{'), std::string::npos) << row->helpText();
  }
}

// A fresh StoredSettings holds each stored row's default; the start request's own defaults don't leak.
TEST(OptionTable, FreshSettingsHoldTheTablesDefaults) {
  const StoredSettings fresh;
  for (const Option* row : allOptions) {
    if (row->key.empty()) continue;
    SCOPED_TRACE(row->key);
    const std::vector<std::string> saved = savedOption(*row, fresh);
    if (row->kind == OptionKind::list) {
      EXPECT_TRUE(saved.empty());
    } else {
      ASSERT_EQ(saved.size(), 1u);
      EXPECT_EQ(saved.front(), row->fallbackShown());
    }
  }
  EXPECT_EQ(fresh.host, "127.0.0.1:8080");
}

// Every number row: just outside its range, no number and no finite number are refused in the
// one shape, from the command line and from the file alike, and what it held is kept.
TEST(OptionTable, EveryNumberOutOfRangeIsRefusedInTheOneShape) {
  for (const Option* row : allOptions) {
    if (row->kind != OptionKind::number) continue;
    SCOPED_TRACE(row->name);
    const double step = row->decimals > 0 ? 0.01 : 0.5;
    const std::string autoOr = row->autoText.empty() ? "" : "auto or ";
    for (const std::string& value :
         std::vector<std::string>{shortestDecimal(row->min - step), shortestDecimal(row->max + step), std::string("x"),
                                  std::string("nan"), std::string("inf"), std::string("")}) {
      SCOPED_TRACE(value);
      StoredSettings into;
      const StoredSettings before = into;
      double number = -1;
      const std::optional<Refusal> refused = readNumber(*row, value, number);
      ASSERT_TRUE(refused);
      EXPECT_EQ(refusalText(row->flag, *refused), std::string(row->flag) + " must be " + autoOr + "a number from " +
                                                      formatFixed(row->min, row->decimals) + " to " +
                                                      formatFixed(row->max, row->decimals) + " " +
                                                      std::string(row->unit) + ", not \"" + value + "\"");
      EXPECT_EQ(number, -1);
      if (!std::holds_alternative<std::monostate>(row->member)) {
        EXPECT_TRUE(applyOption(*row, into, value));
        EXPECT_EQ(into, before);
      }
      if (!row->key.empty()) {
        const std::optional<Refusal> fromFile = loadOption(*row, into, std::vector<std::string>{value});
        ASSERT_TRUE(fromFile);
        EXPECT_EQ(fromFile->wanted,
                  autoOr + "a number from " + shortestDecimal(row->min) + " to " + shortestDecimal(row->max));
        EXPECT_EQ(fromFile->value, value);
        EXPECT_EQ(into, before);
      }
    }
    // Both ends are taken.
    for (const double end : {row->min, row->max}) {
      double number = -1;
      EXPECT_FALSE(readNumber(*row, shortestDecimal(end), number));
      EXPECT_EQ(number, end);
    }
  }
}

TEST(OptionTable, ARowGivenOnTheCommandLineReplacesOnlyItsOwnValues) {
  StoredSettings stored;
  stored.loBpm = 80;
  stored.oscTargets = {"stored:1"};
  stored.midiPorts = {"stored:in"};
  StoredSettings given;
  given.oscTargets.clear();
  ASSERT_FALSE(applyOption(option::osc, given, "a:1"));
  ASSERT_FALSE(applyOption(option::osc, given, "b:2"));
  ASSERT_FALSE(applyOption(option::range, given, "auto"));
  ASSERT_FALSE(applyOption(option::midi, given, ""));
  StoredSettings run = stored;
  for (const Option* row : {&option::osc, &option::range, &option::midi}) copyOption(*row, given, run);
  EXPECT_EQ(run.oscTargets, (std::vector<std::string>{"a:1", "b:2"}));
  // auto starts from the stored octave.
  EXPECT_TRUE(run.autoRange);
  EXPECT_EQ(run.loBpm, 80);
  // --midi without a port: on, connected to nothing.
  EXPECT_TRUE(run.midi);
  EXPECT_TRUE(run.midiPorts.empty());
  EXPECT_EQ(run.glideBpmPerSec, stored.glideBpmPerSec);
}

}  // namespace
}  // namespace ostinel
