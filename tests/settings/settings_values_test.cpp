// The settings as read back from a file edited by hand: what is not used is told, and the
// default taken in its place.
#include "settings/settings.h"

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "tests/support/temp_dir.h"

namespace ostinel {
namespace {

// Each file in a folder of its own: Qt keeps what it read of a file, and a rewrite within the
// same second may go unseen.
class HandEditedSettings : public testing::Test {
 protected:
  void store(const std::string& text) {
    dirs.emplace_back();
    const std::filesystem::path& dir = dirs.back().path();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.string()));
    std::filesystem::create_directories(dir / "ostinel");
    std::ofstream(dir / "ostinel" / "ostinel.conf") << "[General]\n" << text;
  }

  std::list<test::TempDir> dirs;
};

TEST_F(HandEditedSettings, AnUnusableValueIsToldAndReadsAsTheDefault) {
  struct Case {
    std::string line;
    std::string problem;  // after "the settings file FILE has "; empty when the value is used
    double number;        // what glide, range or jump reads as; 0 for other lines
    bool on;              // what link reads as
  };
  const std::vector<Case> cases = {
      {"glide=1.5", "", 1.5, false},
      {"glide=2.01", "glide=2.01, not a number from 0.1 to 2.0; the default 0.5 is used", 0.5, false},
      {"glide=fast", "glide=fast, not a number from 0.1 to 2.0; the default 0.5 is used", 0.5, false},
      {"glide=nan", "glide=nan, not a number from 0.1 to 2.0; the default 0.5 is used", 0.5, false},
      {"range=59", "range=59, not auto or a number from 60.0 to 150.0; the default 96.0 is used", 96, false},
      {"range=auto", "", 96, false},
      {"jump=-1", "jump=-1, not a number from 0.0 to 200.0; the default 0.0 is used", 0, false},
      {"jump=200", "", 200, false},
      {"link=true", "", 0, true},
      {"link=1", "", 0, true},
      {"link=FALSE", "", 0, false},
      // Qt alone would read any text but "false" and "0" as on.
      {"link=maybe", "link=maybe, not true or false; the default false is used", 0, false},
      {"link=on", "link=on, not true or false; the default false is used", 0, false},
      {"glyde=1", "an unknown key \"glyde\"; it is not used", 0, false},
      {"host=a\nweb-token=x\nosc=a:1\nmidi-ports=x:y", "", 0, false},
      {"channel=mix", "", 0, false},
      {"channel=0", "channel=0, not N|mix; the default 1 is used", 0, false},
      {"channel=left", "channel=left, not N|mix; the default 1 is used", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    store(c.line + "\n");
    const Settings settings;
    const std::vector<std::string> problems = settings.problems();
    if (c.problem.empty()) {
      EXPECT_TRUE(problems.empty()) << problems.front();
    } else {
      EXPECT_EQ(problems, std::vector<std::string>{"the settings file " + settings.fileName() + " has " + c.problem});
    }
    const std::string key = c.line.substr(0, c.line.find('='));
    const StoredSettings read = settings.readAll();
    const double number = key == "glide"   ? read.glideBpmPerSec
                          : key == "range" ? read.loBpm
                          : key == "jump"  ? read.jumpBpm
                                           : 0;
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(read.link, c.on);
    if (key == "channel") {
      EXPECT_EQ(read.channel, c.problem.empty() ? c.line.substr(8) : "1");
    }
  }
}

TEST_F(HandEditedSettings, WhatTheProgramWritesReadsBackWithoutAWord) {
  store("");
  {
    Settings settings;
    StoredSettings values;
    values.glideBpmPerSec = 2.0;
    values.linkOffsetMs = -200;
    values.midi = true;
    values.oscTargets = {"a:1", "[::1]:2"};
    for (const Option* row : {&option::glide, &option::linkOffset, &option::midi, &option::osc})
      settings.write(*row, values);
  }
  const Settings settings;
  EXPECT_TRUE(settings.problems().empty());
  const StoredSettings read = settings.readAll();
  EXPECT_EQ(read.glideBpmPerSec, 2.0);
  EXPECT_EQ(read.linkOffsetMs, -200);
  EXPECT_TRUE(read.midi);
  EXPECT_EQ(read.oscTargets, (std::vector<std::string>{"a:1", "[::1]:2"}));
}

// Every stored row: a value other than its default, written alone, reads back alone and unchanged
// from a fresh store, with nothing told.
TEST_F(HandEditedSettings, EveryRowRoundTripsThroughTheFile) {
  for (const Option* row : allOptions) {
    if (row->key.empty()) continue;
    SCOPED_TRACE(row->key);
    store("");
    StoredSettings values;
    switch (row->kind) {
      case OptionKind::number: {
        // The far end from the default, and a value with decimals where the row shows them.
        const double far = row->fallback - row->min > row->max - row->fallback ? row->min : row->max;
        applyOption(*row, values, shortestDecimal(far - (far > row->fallback ? 0.25 : -0.25)));
        break;
      }
      case OptionKind::toggle: applyOption(*row, values, ""); break;
      case OptionKind::list:
        loadOption(*row, values, std::vector<std::string>{"10.0.0.1:9000", "192.168.1.0/24"});
        break;
      case OptionKind::text:
        loadOption(*row, values, std::vector<std::string>{row->checkedInFile ? "mix" : "9100"});
        break;
      case OptionKind::action: break;
    }
    ASSERT_NE(values, StoredSettings());
    {
      Settings settings;
      EXPECT_EQ(settings.write(*row, values), std::nullopt);
    }
    const Settings settings;
    EXPECT_TRUE(settings.problems().empty());
    EXPECT_EQ(settings.readAll(), values);
  }
  // The range's auto, and a number after it.
  for (const std::string range : {"auto", "70.5"}) {
    store("");
    StoredSettings values;
    applyOption(option::range, values, range);
    Settings().write(option::range, values);
    EXPECT_EQ(Settings().readAll(), values) << range;
  }
}

}  // namespace
}  // namespace ostinel
