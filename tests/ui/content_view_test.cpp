// The main window's content, driven through a fake engine: texts and colours, settings, devices,
// the main action, autostart and enabled states.

#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/command_table.h"
#include "tests/support/fake_engine.h"
#include "tests/support/qr_decode.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/lay_out.h"
#include "ui/brand.h"
#include "ui/content_view.h"
#include "ui/main_window.h"

namespace ostinel {
namespace {

using test::FakeEngine;

// Each call opens the settings by the same two names, so a test sees what a view has just written:
// QSettings objects on one location within a process share their values at once. QSettings cannot
// be copied; returning it like this works because the object is built directly in the caller.
QSettings store() { return QSettings(QStringLiteral("ostinel"), QStringLiteral("ostinel")); }

// Each test gets its own fake engine and an empty settings store. A test sets up stored values and
// devices, builds a view with make(), then pushes states in with engine.publish() or works the
// controls, and reads the result from the widgets, the store or what the engine recorded.
class ContentViewTest : public ::testing::Test {
 protected:
  // The store lives on disk and outlasts a test, so it is emptied before each one; a value left by
  // an earlier test would otherwise show up as a setting here. sync() writes the emptied state out
  // before any view is built.
  void SetUp() override {
    QSettings s(QStringLiteral("ostinel"), QStringLiteral("ostinel"));
    s.clear();
    s.sync();
  }

  // Builds a view from the store as it is at this moment, so tests write their stored values
  // before calling it; a second call stands for a restart. The view is sized and laid out without
  // being shown, which lets tests read geometry such as the meter's width with no window on
  // screen.
  std::unique_ptr<ContentView> make(bool autostart = false) {
    // The callback reads the fixture's `devices` when it is called and not now, so a test can
    // change the list after the view is built and find the new one after a refresh.
    auto view = std::make_unique<ContentView>(
        engine, [this] { return devices; }, autostart);
    view->resize(ContentView::widthPx, view->heightForWidth(ContentView::widthPx));
    test::layOutHidden(*view);
    return view;
  }

  // A state of a run in progress. The tempo of 128.04 has one decimal more than the readout, so
  // tests that expect "128.0" check the rounding as well.
  PublishedState running(FollowState state = FollowState::locked) {
    PublishedState s;
    s.running = true;
    s.bpm = 128.04;
    s.state = state;
    s.note = "beat 128.0";
    return s;
  }

  // The views refer to the engine and, through their callback, to `devices`. They are locals of
  // the test bodies and so are destroyed before these members.
  FakeEngine engine;
  std::vector<InputDevice> devices;
};

// A hand-edited settings file: what is not used shows in the note line until the first start.
TEST_F(ContentViewTest, ShowsWhatOfTheSettingsFileIsNotUsedUntilTheFirstStart) {
  {
    // The inner scope ends this object before the view is built. One key is misspelt and the other
    // is out of range, which gives one problem of each kind.
    QSettings s = store();
    s.setValue(QStringLiteral("glyde"), 1);
    s.setValue(QStringLiteral("confirm"), 40);
  }
  auto view = make();
  // The 40 is dropped and not cut to the upper limit of 20: the row shows the default of 8.
  EXPECT_EQ(view->confirmRow()->value()->text(), QStringLiteral("8 s"));
  const std::string file = store().fileName().toStdString();
  // The extra parentheses around the expected vector keep the macro from reading the commas inside
  // its braces as further arguments.
  ASSERT_EQ(view->settingsProblems(),
            (std::vector<std::string>{"the settings file " + file + " has an unknown key \"glyde\"; it is not used",
                                      "the settings file " + file +
                                          " has confirm=40, not a number from 4.0 to 20.0; the default 8.0 is used"}));
  // The problems are joined by a line break in the order of the list, with the unknown key first.
  EXPECT_EQ(view->noteLine()->text().toStdString(), view->settingsProblems()[0] + "\n" + view->settingsProblems()[1]);
  EXPECT_EQ(view->noteLine()->color(), Brand::signal());
  // The first running state takes the note line for good: after the stop below, the line carries
  // the stopped state's note and the problems do not come back.
  engine.publish(running());
  EXPECT_EQ(view->noteLine()->text(), QStringLiteral("beat 128.0"));
  PublishedState stopped;
  stopped.note = "Stopped. Arena left at 128.04 BPM";
  engine.publish(stopped);
  EXPECT_EQ(view->noteLine()->text(), QStringLiteral("Stopped. Arena left at 128.04 BPM"));
}

TEST_F(ContentViewTest, FirstLaunchShowsTheDefaultsAndWritesNothing) {
  auto view = make();
  EXPECT_EQ(view->deviceMenu()->currentText(), QStringLiteral("System default"));
  EXPECT_EQ(view->hostField()->text(), QStringLiteral("127.0.0.1:8080"));
  EXPECT_EQ(view->hostField()->placeholderText(), QStringLiteral("127.0.0.1:8080"));
  EXPECT_EQ(view->glideRow()->value()->text(), QStringLiteral("0.5 BPM/s"));
  EXPECT_EQ(view->confirmRow()->value()->text(), QStringLiteral("8 s"));
  EXPECT_EQ(view->badge()->text(), QStringLiteral("IDLE"));
  EXPECT_EQ(view->badge()->currentColor(), Brand::ash());
  EXPECT_EQ(view->readout()->text(), QStringLiteral("000.0"));
  // With no tempo the zeros stay in place but are drawn at a tenth of the usual opacity.
  EXPECT_EQ(view->readout()->color(), withOpacity(Brand::bone(), 0.1));
  EXPECT_EQ(view->noteLine()->text(), QStringLiteral("Press Start"));
  EXPECT_EQ(view->noteLine()->color(), Brand::ash());
  EXPECT_EQ(view->mainButton()->text(), QStringLiteral("Start"));
  // Building a view must not write its defaults into the store. If it did, they would count as the
  // user's choices from then on.
  EXPECT_TRUE(store().allKeys().isEmpty());

  // The badge's border: ash at 45 % on the second device pixel of its left edge.
  QImage image(view->size() * 2, QImage::Format_RGBA8888);
  // With a ratio of 2 each logical pixel covers two device pixels, so a border can be checked on
  // one exact device pixel.
  image.setDevicePixelRatio(2);
  view->render(&image);
  // mapTo() gives logical coordinates, and the doubling turns them into the image's device pixels.
  // Half the badge's height keeps the sample away from the corners.
  const QPoint edge = view->badge()->mapTo(view.get(), QPoint(0, view->badge()->height() / 2)) * 2;
  const QColor border = image.pixelColor(edge + QPoint(1, 0));
  const QColor ink = Brand::ink(), ash = Brand::ash();
  // The expected channel is the background plus 45 % of the way to ash; the tolerance of 2 leaves
  // room for rounding in the blend.
  EXPECT_NEAR(border.red(), ink.red() + 0.45 * (ash.red() - ink.red()), 2);
  EXPECT_NEAR(border.blue(), ink.blue() + 0.45 * (ash.blue() - ink.blue()), 2);
  EXPECT_EQ(image.pixelColor(4, 4), Brand::ink());
}

TEST_F(ContentViewTest, SlidersStoreRoundedValues) {
  // Both inputs lie exactly halfway between two steps. Rounding halves to even would give 1.2 and
  // 4 here, so the pair pins down the direction.
  EXPECT_DOUBLE_EQ(glideFromSlider(1.25), 1.3);  // halves away from zero
  EXPECT_DOUBLE_EQ(confirmFromSlider(4.5), 5);
  auto view = make();
  struct Case {
    DoubleSlider* slider;
    double position, stored;
    const char* key;
    Row* row;
    const char* shown;
  };
  // Glide is kept in tenths, confirm and range in whole numbers. The range row shows the low end
  // and its double: 86.5 is stored as 87 and reads 87 to 174.
  for (const Case& c : {Case{view->glideSlider(), 1.26, 1.3, "glide", view->glideRow(), "1.3 BPM/s"},
                        Case{view->glideSlider(), 0.34, 0.3, "glide", view->glideRow(), "0.3 BPM/s"},
                        Case{view->confirmSlider(), 7.4, 7, "confirm", view->confirmRow(), "7 s"},
                        Case{view->confirmSlider(), 7.5, 8, "confirm", view->confirmRow(), "8 s"},
                        Case{view->rangeSlider(), 86.5, 87, "range", view->rangeRow(), "87\u2013174 BPM"},
                        Case{view->rangeSlider(), 150, 150, "range", view->rangeRow(), "150\u2013300 BPM"}}) {
    c.slider->moveTo(c.position);
    // As a std::string the key is compared by its characters below; comparing the plain pointers
    // would compare addresses.
    const std::string key = c.key;
    const double stored = key == "glide"     ? view->settings().glideBpmPerSec
                          : key == "confirm" ? view->settings().confirmSec
                                             : view->settings().loBpm;
    // The value is checked in the view's settings and in the store, because a start takes the
    // first and a restart reads the second.
    EXPECT_DOUBLE_EQ(stored, c.stored) << c.position;
    EXPECT_DOUBLE_EQ(store().value(QString::fromLatin1(c.key)).toDouble(), c.stored) << c.position;
    EXPECT_EQ(c.row->value()->text(), QString::fromUtf8(c.shown));
    EXPECT_NEAR(c.slider->doubleValue(), c.stored, 1e-9);  // the knob shows what is stored
  }
}

TEST_F(ContentViewTest, BadgeTextAndColourFollowTheState) {
  auto view = make();
  struct Case {
    FollowState state;
    const char* text;
    QColor color;
  };
  for (const Case& c :
       {Case{FollowState::hold, "HOLD", Brand::ash()},
        Case{FollowState::candidate, "LISTENING", withOpacity(Brand::bone(), 0.7)},
        Case{FollowState::glide, "GLIDING", Brand::bone()}, Case{FollowState::locked, "LOCKED", Brand::music()}}) {
    engine.publish(running(c.state));
    EXPECT_EQ(view->badge()->text(), QString::fromLatin1(c.text));
    // targetColor() is the colour the badge is heading for, so the check does not depend on how
    // far a fade has come.
    EXPECT_EQ(view->badge()->targetColor(), c.color) << c.text;
    // The tempo stays at full strength in all four states; only the badge tells them apart.
    EXPECT_EQ(view->readout()->text(), QStringLiteral("128.0"));
    EXPECT_EQ(view->readout()->color(), Brand::bone());
  }
  engine.publish(PublishedState{});  // stopped: back to the idle look whatever the state
  EXPECT_EQ(view->badge()->text(), QStringLiteral("IDLE"));
  EXPECT_EQ(view->badge()->targetColor(), Brand::ash());
  EXPECT_EQ(view->readout()->text(), QStringLiteral("000.0"));
}

TEST_F(ContentViewTest, BadgeColourFadesWhenShown) {
  auto view = make();
  // The view is shown before the state changes, since the fade is meant for a badge that is on
  // screen.
  view->show();
  engine.publish(running(FollowState::locked));
  // The animation is found by its type among the badge's children, so it has to stay a child of
  // the badge for this test to reach it.
  auto* fade = view->badge()->findChild<QVariantAnimation*>();
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->duration(), 150);
  EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::OutCubic);
  // Setting the time to the full duration jumps to the end value at once, so the test need not
  // wait 150 ms.
  fade->setCurrentTime(150);
  EXPECT_EQ(view->badge()->currentColor(), Brand::music());
}

TEST_F(ContentViewTest, MeterWidthAndColour) {
  auto view = make();
  LevelMeter* meter = view->meter();
  // This width comes from the layout pass in make(). The bar widths below are fractions of it.
  EXPECT_EQ(meter->width(), 436);
  struct Case {
    double level, fraction;
    QColor color;
  };
  // A level of 0.95 still has the normal colour and 0.96 has the warning one. At 1.4 the bar stops
  // at the full 436 while the colour still follows the level.
  for (const Case& c : {Case{0.95, 0.95, withOpacity(Brand::music(), 0.8)}, Case{0.96, 0.96, Brand::signal()},
                        Case{1.4, 1.0, Brand::signal()}, Case{0.0, 0.0, withOpacity(Brand::music(), 0.8)}}) {
    PublishedState s = running();
    s.level = c.level;
    engine.publish(s);
    // The bar's width is not rounded to whole pixels: 0.95 of 436 is 414.2.
    EXPECT_DOUBLE_EQ(meter->barWidth(), 436 * c.fraction) << c.level;
    EXPECT_EQ(meter->barColor(), c.color) << c.level;
  }
}

TEST_F(ContentViewTest, ErrorReplacesTheNoteUntilTheNextStart) {
  auto view = make();
  PublishedState s;
  s.error = "Ostinel has no access to the microphone.";
  // The state carries an error and is not running, so the main button still means Start.
  engine.publish(s);
  EXPECT_EQ(view->noteLine()->text(), QString::fromStdString(*s.error));
  EXPECT_EQ(view->noteLine()->color(), Brand::signal());
  view->mainButton()->click();
  ASSERT_EQ(engine.starts.size(), 1u);
  // The test publishes nothing between the click and this check: pressing Start is enough to clear
  // the error and bring back the idle note.
  EXPECT_EQ(view->noteLine()->text(), QStringLiteral("Press Start"));
  EXPECT_EQ(view->noteLine()->color(), Brand::ash());
}

TEST_F(ContentViewTest, StartPicksTheFirstDeviceOfTheStoredName) {
  // Two devices share a name but not a number, so the expected 3 shows that the first match in
  // list order wins over 9.
  devices = {{7, "Line In"}, {3, "USB Audio"}, {9, "USB Audio"}};
  struct Case {
    const char* stored;
    std::optional<InputDevice> expected;
  };
  // The match is exact, letter case included: "usb audio" finds nothing. With no match the start
  // carries no device at all instead of some other one.
  for (const Case& c : {Case{"USB Audio", InputDevice{3, "USB Audio"}}, Case{"Unplugged", std::nullopt},
                        Case{"", std::nullopt}, Case{"usb audio", std::nullopt}}) {
    store().setValue(QStringLiteral("device"), QString::fromLatin1(c.stored));
    engine.starts.clear();
    auto view = make();
    // The three devices and the "System default" entry make four.
    EXPECT_EQ(view->deviceMenu()->count(), 4);  // both devices of the same name are listed
    view->mainButton()->click();
    ASSERT_EQ(engine.starts.size(), 1u);
    EXPECT_EQ(engine.starts[0].device, c.expected) << c.stored;
    EXPECT_EQ(engine.starts[0].host, "127.0.0.1:8080");
    // A name that matches no device stays stored, so a later launch can find the device once it is
    // back.
    EXPECT_EQ(store().value(QStringLiteral("device")).toString(), QString::fromLatin1(c.stored));  // kept
  }
}

TEST_F(ContentViewTest, ChoosingAnEntryStoresItsName) {
  devices = {{7, "Line In"}, {3, "USB Audio"}};
  auto view = make();
  // activated() is the signal Qt sends when a user picks an entry. Emitting it does not change the
  // current index, so the handler has to take the entry from the argument. Entry 0 is the system
  // default, which makes entry 2 the second device.
  emit view->deviceMenu()->activated(2);
  EXPECT_EQ(store().value(QStringLiteral("device")).toString(), QStringLiteral("USB Audio"));
  emit view->deviceMenu()->activated(0);
  EXPECT_EQ(store().value(QStringLiteral("device")).toString(), QString());
}

// The input row: the channel stored and given to each start, the level and a silent channel shown
// while running, NO SIGNAL as the badge while no signal arrives.
TEST_F(ContentViewTest, InputRowChannelLevelAndNoSignal) {
  {
    QSettings s = store();
    s.setValue(QStringLiteral("channel"), QStringLiteral("12"));
  }
  auto view = make();
  QComboBox* channel = view->source()->channelMenu();
  EXPECT_EQ(channel->currentText(), QStringLiteral("CH 12"));  // beyond the menu's own: kept as stored
  // startSource is the callback through which the engine asks the view for a start request.
  // Calling it here shows what a start would carry without starting anything.
  EXPECT_EQ(engine.startSource().channel, "12");
  // The entry is found by the number attached to it, so the test does not depend on the menu's
  // order.
  emit channel->activated(channel->findData(InputChannel::mixNumber));
  EXPECT_EQ(store().value(QStringLiteral("channel")).toString(), QStringLiteral("mix"));
  EXPECT_EQ(engine.startSource().channel, "mix");
  emit channel->activated(channel->findData(2));
  EXPECT_EQ(store().value(QStringLiteral("channel")).toString(), QStringLiteral("2"));

  PublishedState s = running(FollowState::hold);
  // The level is shown in whole decibels: -23.6 reads as -24.
  s.levelDbfs = -23.6;
  engine.publish(s);
  EXPECT_EQ(view->source()->inputRow()->value()->text(), QStringLiteral("-24 dBFS"));
  // The view is never shown in this test, so isVisible() would be false for every child.
  // isHidden() tells whether this widget itself was hidden.
  EXPECT_TRUE(view->source()->channelNote()->isHidden());
  EXPECT_EQ(view->badge()->text(), QStringLiteral("HOLD"));

  // The follow state is still hold, so the missing signal has to take precedence over it on the
  // badge.
  s.noSignal = true;
  s.note = "no signal";
  // The lowest level has its own text, "-inf dBFS", instead of a number.
  s.levelDbfs = floorDbfs;
  s.silentChannel = "channel 2 is silent; channel 1 has signal (--channel 1 or --channel mix)";
  engine.publish(s);
  EXPECT_EQ(view->badge()->text(), QStringLiteral("NO SIGNAL"));
  EXPECT_EQ(view->badge()->targetColor(), Brand::signal());
  EXPECT_EQ(view->noteLine()->text(), QStringLiteral("no signal"));
  EXPECT_EQ(view->source()->inputRow()->value()->text(), QStringLiteral("-inf dBFS"));
  EXPECT_FALSE(view->source()->channelNote()->isHidden());
  EXPECT_EQ(view->source()->channelNote()->text().toStdString(), *s.silentChannel);

  engine.publish(PublishedState{});
  EXPECT_EQ(view->badge()->text(), QStringLiteral("IDLE"));
  EXPECT_EQ(view->source()->inputRow()->value()->text(), QString());
  EXPECT_TRUE(view->source()->channelNote()->isHidden());
}

TEST_F(ContentViewTest, RefreshRebuildsTheListAndKeepsTheStoredName) {
  store().setValue(QStringLiteral("device"), QStringLiteral("USB Audio"));
  devices = {{3, "USB Audio"}};
  auto view = make();
  EXPECT_EQ(view->deviceMenu()->currentText(), QStringLiteral("USB Audio"));
  // The stored device is missing from the new list, which is the case the refresh has to survive.
  devices = {{4, "Monitor"}, {5, "Mic"}};
  view->refreshButton()->click();
  // The new list may arrive after the click has returned. qWaitFor() keeps the event loop running
  // until it is there, for at most five seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->devices().size() == 2; }, 5000));
  EXPECT_EQ(view->deviceMenu()->count(), 3);
  EXPECT_EQ(view->deviceMenu()->itemText(1), QStringLiteral("Monitor"));
  // The setting still names the missing device although the menu no longer lists it; a refresh
  // must not overwrite the choice.
  EXPECT_EQ(view->settings().deviceName, "USB Audio");
  EXPECT_TRUE(view->refreshButton()->isEnabled());
}

TEST_F(ContentViewTest, AHostThatIsNoHostPortIsMarkedWithOrWithoutLink) {
  auto view = make();
  for (const bool link : {false, true}) {
    // The switch is clicked only when it differs from the wanted position, as a click would
    // otherwise turn it the wrong way.
    if (view->linkToggle()->isChecked() != link) view->linkToggle()->click();
    struct Case {
      QString typed;
      QString mark;
    };
    // The first text ends in the letter O and not a zero, so its port is no number. An empty field
    // gets no mark.
    for (const Case& c : {Case{QStringLiteral("127.0.0.1:808O"), QStringLiteral("not HOST:PORT")},
                          Case{QStringLiteral("arena.local:8080"), QString()}, Case{QString(), QString()}}) {
      view->hostField()->clear();
      // Typed keys go through the field's editing path; setText() would skip the signal that Qt
      // sends for user edits.
      QTest::keyClicks(view->hostField(), c.typed);
      EXPECT_EQ(view->hostField()->mark(), c.mark) << c.typed.toStdString() << " link " << link;
    }
  }
}

TEST_F(ContentViewTest, SettingsSurviveARestart) {
  devices = {{1, "Desk"}, {2, "Booth"}};
  {
    // This view is destroyed at the end of the block. The one built after it can know these values
    // only from the store.
    auto view = make();
    view->hostField()->clear();
    QTest::keyClicks(view->hostField(), QStringLiteral("10.0.0.5:9090"));
    view->glideSlider()->moveTo(1.26);
    view->confirmSlider()->moveTo(12.2);
    view->rangeSlider()->moveTo(70);
    emit view->deviceMenu()->activated(2);
    view->linkToggle()->click();
    EXPECT_EQ(store().value(QStringLiteral("link")).toBool(), true);  // stored at once
  }
  auto view = make();
  EXPECT_EQ(view->hostField()->text(), QStringLiteral("10.0.0.5:9090"));
  EXPECT_EQ(view->deviceMenu()->currentText(), QStringLiteral("Booth"));
  EXPECT_EQ(view->glideRow()->value()->text(), QStringLiteral("1.3 BPM/s"));
  EXPECT_EQ(view->confirmRow()->value()->text(), QStringLiteral("12 s"));
  EXPECT_TRUE(view->linkToggle()->isChecked());
  EXPECT_EQ(view->linkToggle()->text(), QStringLiteral("ON"));
  view->mainButton()->click();
  ASSERT_EQ(engine.starts.size(), 1u);
  EXPECT_TRUE(engine.starts[0].link);
  EXPECT_EQ(engine.starts[0].device, (InputDevice{2, "Booth"}));
  EXPECT_EQ(engine.starts[0].host, "10.0.0.5:9090");
  EXPECT_DOUBLE_EQ(engine.starts[0].glideBpmPerSec, 1.3);
  EXPECT_DOUBLE_EQ(engine.starts[0].confirmSec, 12);
  EXPECT_DOUBLE_EQ(engine.starts[0].loBpm, 70);
  EXPECT_EQ(store().value(QStringLiteral("glide")).typeId(), QMetaType::Double);  // numbers stay numbers
}

// A start from OSC in or the page starts as the Start button would now, even before any start.
TEST_F(ContentViewTest, AStartByCommandTakesTheSettingsAsTheyAreNow) {
  {
    auto view = make();
    // The view hands its callback to the engine when it is built, so a command can start a run
    // before the Start button was ever pressed.
    ASSERT_TRUE(engine.startSource);
    view->glideSlider()->moveTo(1.26);
    view->hostField()->clear();
    QTest::keyClicks(view->hostField(), QStringLiteral("10.0.0.7:8080"));
    // The request is put together at the moment of the call: it holds the slider and host as
    // changed just above.
    const StartRequest request = engine.startSource();
    EXPECT_DOUBLE_EQ(request.glideBpmPerSec, 1.3);
    EXPECT_EQ(request.host, "10.0.0.7:8080");
  }
  // The engine outlives the view here, so the view has to take its callback back when it is
  // destroyed. A callback left in place would reach into a dead object.
  EXPECT_FALSE(engine.startSource);  // gone with the window
}

// The OSC field: split at commas and blanks, stored at every edit, read back after a restart,
// a target that is not HOST:PORT marked on the field, and the targets handed over at each start.
TEST_F(ContentViewTest, OscTargetsAreStoredAtOnceMarkedWhenUnusableAndGivenToEachStart) {
  // The first two are usable targets, the second a bracketed IPv6 address; the third is the one
  // that counts as skipped below.
  const std::vector<std::string> typed{"127.0.0.1:9000", "[::1]:9001", "h/x:9000"};
  {
    auto view = make();
    EXPECT_TRUE(view->oscField()->text().isEmpty());
    EXPECT_EQ(view->oscField()->placeholderText(), QStringLiteral("off"));
    EXPECT_TRUE(view->oscField()->mark().isEmpty());
    // The comma and the double blank both act as one separator: three targets come out and no
    // empty ones between them.
    QTest::keyClicks(view->oscField(), QStringLiteral("127.0.0.1:9000,[::1]:9001  h/x:9000"));
    // The unusable target is kept in the settings and in the store as typed. It is only counted in
    // the mark, so the user can still correct it.
    EXPECT_EQ(view->settings().oscTargets, typed);
    EXPECT_EQ(
        store().value(QStringLiteral("osc")).toStringList(),
        (QStringList{QStringLiteral("127.0.0.1:9000"), QStringLiteral("[::1]:9001"), QStringLiteral("h/x:9000")}));
    EXPECT_EQ(view->oscField()->mark(), QStringLiteral("1 skipped"));
    EXPECT_EQ(view->oscField()->borderColor(), Brand::signal());
    view->mainButton()->click();
    ASSERT_EQ(engine.starts.size(), 1u);
    // The start carries all three targets, including the one the field marks as skipped.
    EXPECT_EQ(engine.starts[0].oscTargets, typed);
    // While the run sends, what is wrong at the far end takes the mark's place, then gives it back.
    PublishedState s = running();
    s.outputs = {{OutputKind::osc, "OSC", OutputState::waiting, "no receiver at [::1]:9001"}};
    engine.publish(s);
    EXPECT_EQ(view->oscField()->mark(), QStringLiteral("no receiver at [::1]:9001"));
    // Once the output is fine again, the field falls back to its own mark about the typed text.
    s.outputs = {{OutputKind::osc, "OSC", OutputState::ok, "sending"}};
    engine.publish(s);
    EXPECT_EQ(view->oscField()->mark(), QStringLiteral("1 skipped"));
    // The next view shares this engine and uses the main button to start, so the run has to be
    // over first.
    s.running = false;
    engine.publish(s);
  }
  {
    auto view = make();
    // The text is rebuilt from the stored list with a comma and a blank between targets, whatever
    // separators were typed.
    EXPECT_EQ(view->oscField()->text(), QStringLiteral("127.0.0.1:9000, [::1]:9001, h/x:9000"));
    EXPECT_EQ(view->oscField()->mark(), QStringLiteral("1 skipped"));
    view->oscField()->selectAll();
    QTest::keyClick(view->oscField(), Qt::Key_Delete);
    EXPECT_TRUE(view->settings().oscTargets.empty());
    EXPECT_TRUE(view->oscField()->mark().isEmpty());
    view->mainButton()->click();
    // The engine is the same as in the block above, so its count goes on from one.
    ASSERT_EQ(engine.starts.size(), 2u);
    EXPECT_TRUE(engine.starts[1].oscTargets.empty());
  }
  // Emptying the field has to be stored too. A view built afterwards must not bring the old
  // targets back.
  EXPECT_TRUE(make()->settings().oscTargets.empty());
  // A hand-edited file: one text with blanks counts as several targets.
  store().setValue(QStringLiteral("osc"), QStringLiteral("a:1 b:2"));
  EXPECT_EQ(make()->settings().oscTargets, (std::vector<std::string>{"a:1", "b:2"}));
}

TEST_F(ContentViewTest, AutostartStartsOnceWhenShown) {
  store().setValue(QStringLiteral("host"), QStringLiteral("arena.local:8080"));
  {
    auto view = make(/*autostart=*/true);
    EXPECT_TRUE(engine.starts.empty());  // not before the window appears
    view->show();
    // The start may come from the event loop after the window has appeared, so pending events are
    // run before counting.
    QApplication::processEvents();
    ASSERT_EQ(engine.starts.size(), 1u);
    EXPECT_EQ(engine.starts[0].host, "arena.local:8080");
    // Hiding and showing again sends a second show event, which must not start a second run.
    view->hide();
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(engine.starts.size(), 1u);
  }
  engine.starts.clear();
  // The flag is set on the fake's state directly, without publishing, so the view has to ask the
  // engine when it appears.
  engine.state.running = true;  // already running when the window appears
  auto view = make(/*autostart=*/true);
  view->show();
  QApplication::processEvents();
  EXPECT_TRUE(engine.starts.empty());
  auto plain = make(/*autostart=*/false);
  // The run is ended before this view appears. What holds it back can then only be the missing
  // autostart and not a run in progress.
  engine.state.running = false;
  plain->show();
  QApplication::processEvents();
  EXPECT_TRUE(engine.starts.empty());
}

TEST_F(ContentViewTest, ReturnActsAsTheMainButton) {
  auto view = make();
  view->show();
  view->activateWindow();
  // Key events reach the widgets reliably only in an active window, and activation is up to the
  // window system, so it is waited for.
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->hostField()->setFocus();
  QTest::keyClick(view->hostField(), Qt::Key_Return);
  EXPECT_EQ(engine.starts.size(), 1u);
  engine.publish(running());
  // The key goes to the view this time, since the host field is disabled during a run. The same
  // key now stops, and the start count stays at one.
  QTest::keyClick(view.get(), Qt::Key_Return);
  EXPECT_EQ(engine.stops, 1);
  EXPECT_EQ(engine.starts.size(), 1u);
}

TEST_F(ContentViewTest, WhatCanBeOperatedDependsOnRunning) {
  auto view = make();
  // Checks both directions in one place: the settings can be worked only while idle, the tempo and
  // resync buttons only while running, and the main button in both, with its text changing.
  auto check = [&](bool isRunning) {
    EXPECT_EQ(view->sourceSection()->isEnabled(), !isRunning);
    EXPECT_EQ(view->deviceMenu()->isEnabled(), !isRunning);
    EXPECT_EQ(view->refreshButton()->isEnabled(), !isRunning);
    EXPECT_EQ(view->hostField()->isEnabled(), !isRunning);
    EXPECT_EQ(view->linkToggle()->isEnabled(), !isRunning);
    EXPECT_EQ(view->glideSlider()->isEnabled(), !isRunning);
    EXPECT_EQ(view->confirmSlider()->isEnabled(), !isRunning);
    EXPECT_EQ(view->rangeSlider()->isEnabled(), !isRunning);
    EXPECT_TRUE(view->mainButton()->isEnabled());
    EXPECT_EQ(view->mainButton()->text(), isRunning ? QStringLiteral("Stop") : QStringLiteral("Start"));
    EXPECT_EQ(view->resyncButton()->isEnabled(), isRunning);
    EXPECT_EQ(view->halfButton()->isEnabled(), isRunning);
    EXPECT_EQ(view->doubleButton()->isEnabled(), isRunning);
    EXPECT_EQ(view->tapButton()->isEnabled(), isRunning);
    // Labels and values keep their colours.
    EXPECT_EQ(view->glideRow()->label()->color(), Brand::ash());
    EXPECT_EQ(view->glideRow()->value()->color(), Brand::bone());
  };
  check(false);
  engine.publish(running());
  check(true);
  view->resyncButton()->click();
  EXPECT_EQ(engine.resyncs, 1);
  // The same button now stops. The idle look is checked only after a stopped state has been
  // published below.
  view->mainButton()->click();
  EXPECT_EQ(engine.stops, 1);
  PublishedState stopped;
  stopped.note = "Stopped. Arena left at 128.00 BPM";
  engine.publish(stopped);
  check(false);
  EXPECT_EQ(view->noteLine()->text(), QString::fromStdString(stopped.note));
  EXPECT_EQ(view->readout()->text(), QStringLiteral("000.0"));
  EXPECT_EQ(view->resyncButton()->toolTip(),
            QStringLiteral("Press exactly on a downbeat to line up Arena's bar with the music"));
}

// Half, double and tap by button or key, as commands from the window; nothing while not listening.
TEST_F(ContentViewTest, TempoButtonsAndTheirKeysSendCommandsOnlyWhileListening) {
  auto view = make();
  view->show();
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->hostField()->setFocus();
  view->hostField()->clear();
  QTest::keyClicks(view->hostField(), QStringLiteral("T/*"));  // typed, not commands
  EXPECT_EQ(view->hostField()->text(), QStringLiteral("T/*"));
  // The same keys go to the view itself now, outside any text field. They still do nothing,
  // because no run has been published yet.
  QTest::keyClick(view.get(), Qt::Key_Slash);
  QTest::keyClick(view.get(), Qt::Key_T);
  // click() has no effect on a disabled button, which the tap button is while idle.
  view->tapButton()->click();
  EXPECT_TRUE(engine.commands.empty());

  engine.publish(running());
  view->halfButton()->click();
  view->doubleButton()->click();
  QTest::mousePress(view->tapButton(), Qt::LeftButton);  // a tap counts as the finger comes down
  // The commands are copied between press and release, so the comparison below shows that letting
  // go sends nothing more.
  const std::vector<Command> pressed = engine.commands;
  QTest::mouseRelease(view->tapButton(), Qt::LeftButton);
  EXPECT_EQ(engine.commands, pressed);
  QTest::keyClick(view.get(), Qt::Key_Slash);
  QTest::keyClick(view.get(), Qt::Key_Asterisk);
  QTest::keyClick(view.get(), Qt::Key_T);
  std::vector<CommandKind> kinds;
  for (const Command& c : engine.commands) {
    kinds.push_back(c.kind);
    EXPECT_EQ(c.source, CommandSource::window);
  }
  // Three commands from the buttons, then the same three from the keys, in that order. The full
  // list also rules out extra ones.
  EXPECT_EQ(kinds, (std::vector<CommandKind>{CommandKind::halfTime, CommandKind::doubleTime, CommandKind::tap,
                                             CommandKind::halfTime, CommandKind::doubleTime, CommandKind::tap}));
}

// How often the window has given `kind` to the engine.
std::size_t given(const FakeEngine& e, CommandKind kind) {
  // The fake engine counts starts, stops and resyncs in fields of their own; the other kinds are
  // counted in its list of commands.
  switch (kind) {
    case CommandKind::start: return e.starts.size();
    case CommandKind::stop: return static_cast<std::size_t>(e.stops);
    case CommandKind::resync: return static_cast<std::size_t>(e.resyncs);
    default:
      return static_cast<std::size_t>(
          std::ranges::count_if(e.commands, [kind](const Command& c) { return c.kind == kind; }));
  }
}
// The total over all kinds. Checked next to given(), it reveals a control that sends its own
// command and a second, different one with it.
std::size_t givenAll(const FakeEngine& e) { return e.starts.size() + e.stops + e.resyncs + e.commands.size(); }

// Every command of the table that the window has: its control, and each of its keys, give it once.
TEST_F(ContentViewTest, EachWindowCommandOfTheTableReachesTheEngineByItsControlAndKeys) {
  auto view = make();
  view->show();
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  std::size_t rows = 0;
  for (const CommandRow& row : commandTable) {
    QAbstractButton* control = view->controlButton(row.windowControl);
    if (row.windowControl == WindowControl::none) {
      // Rows without a control in the window have no button, and nothing further is checked for
      // them.
      EXPECT_EQ(control, nullptr);
      continue;
    }
    SCOPED_TRACE(row.noticeWords);
    ASSERT_NE(control, nullptr);
    // Counts the rows really checked; without the check at the end the test would pass on a table
    // that has no window commands.
    ++rows;
    // Start is the main button's while idle; everything else while listening.
    engine.publish(row.kind == CommandKind::start ? PublishedState{} : running());
    // The counts build up over the rows, so the starting values are read afresh for each row,
    // after the state for it has been published.
    std::size_t want = given(engine, row.kind), all = givenAll(engine);
    // A full click is a press and a release. It has to count once for the tap button as well,
    // which acts on the press.
    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_EQ(given(engine, row.kind), ++want);
    EXPECT_EQ(givenAll(engine), ++all);
    for (const QKeySequence& key : commandKeys(row)) {
      SCOPED_TRACE(key.toString().toStdString());
      QTest::keySequence(view.get(), key);
      EXPECT_EQ(given(engine, row.kind), ++want);
      EXPECT_EQ(givenAll(engine), ++all);
    }
  }
  EXPECT_GT(rows, 0u);
  for (const Command& c : engine.commands) EXPECT_EQ(c.source, CommandSource::window);
}

// While running, the Bar switch alone stays live: it shows the run's bar as the run reports it
// (a change from OSC or the page too, not stored), and turning it gives the run the bar command
// and stores the setting. After the run it shows the setting again.
TEST_F(ContentViewTest, TheBarSwitchShowsTheRunsBarAndChangesIt) {
  auto view = make();
  // With nothing stored the bar setting is automatic, which the switch shows as on.
  ASSERT_TRUE(view->barSwitch()->isChecked());
  PublishedState run = running();
  run.barAuto = false;  // a page's command
  engine.publish(run);
  EXPECT_TRUE(view->barSwitch()->isEnabled());
  EXPECT_FALSE(view->glideSlider()->isEnabled());
  EXPECT_FALSE(view->barSwitch()->isChecked());
  // The run's value is only shown. The key is still missing from the store, so the user's setting
  // has not been touched.
  EXPECT_EQ(store().value(QStringLiteral("bar")).toString(), QString());
  QTest::mouseClick(view->barSwitch(), Qt::LeftButton);
  ASSERT_EQ(engine.commands.size(), 1u);
  EXPECT_EQ(engine.commands[0].kind, CommandKind::setBar);
  // The switch was off, following the run, so one click asks for automatic.
  EXPECT_TRUE(engine.commands[0].barAuto);
  engine.publish(running());  // the run has taken it
  EXPECT_TRUE(view->barSwitch()->isChecked());
  QTest::mouseClick(view->barSwitch(), Qt::LeftButton);
  EXPECT_EQ(store().value(QStringLiteral("bar")).toString(), QStringLiteral("manual"));
  // The last running state had the bar on automatic while the stored setting is manual. The switch
  // turning off shows that it has gone back to the setting.
  engine.publish(PublishedState{});
  EXPECT_FALSE(view->barSwitch()->isChecked());
  EXPECT_TRUE(view->glideSlider()->isEnabled());
  // Two clicks, two commands. Moving the switch to match a published state must not send one, or
  // the window would answer the run's reports with commands.
  EXPECT_EQ(engine.commands.size(), 2u);
}

TEST_F(ContentViewTest, FooterLinkBrightensUnderThePointerAndOpensThePage) {
  auto view = make();
  FooterLink* link = view->webLink();
  std::vector<QUrl> opened;
  // Replacing the opener keeps the test from launching a browser and records the address instead.
  link->open = [&](const QUrl& u) { opened.push_back(u); };
  EXPECT_EQ(link->color(), withOpacity(Brand::bone(), 0.8));
  // The enter event is made by hand, so the test does not depend on where the real pointer is.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(link, &enter);
  EXPECT_TRUE(view->creditHover());
  // Jumps to the end of the fade instead of waiting for it.
  link->findChild<QVariantAnimation*>()->setCurrentTime(150);
  EXPECT_EQ(link->color(), Brand::bone());
  QTest::mouseClick(link, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://ostinel.app")));
}

// The switch reads ON in bone or OFF in ash; its row counts the session's peers only while running.
TEST_F(ContentViewTest, LinkSwitchAndPeers) {
  auto view = make();
  // Finds the colour of the switch's text by its brightest pixel. On the dark background the
  // smoothed edges of the letters are darker mixtures, so the brightest pixel is the plain text
  // colour.
  const auto inkAt = [&] {
    QImage image(view->linkToggle()->size() * 2, QImage::Format_RGBA8888);
    image.setDevicePixelRatio(2);
    // A new QImage holds undefined pixels, and anything the switch leaves unpainted would keep
    // them and spoil the search for the brightest.
    image.fill(Brand::ink());
    view->linkToggle()->render(&image);
    QColor brightest = Brand::ink();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).lightness() > brightest.lightness()) brightest = image.pixelColor(x, y);
    return brightest;
  };
  EXPECT_EQ(view->linkToggle()->text(), QStringLiteral("OFF"));
  EXPECT_EQ(inkAt(), Brand::ash());
  view->linkToggle()->click();
  EXPECT_EQ(view->linkToggle()->text(), QStringLiteral("ON"));
  EXPECT_EQ(inkAt(), Brand::bone());

  struct Case {
    std::optional<std::size_t> peers;
    const char* shown;
  };
  // One peer reads in the singular. The case without a peer count comes last, so the "3 peers"
  // before it has to be cleared.
  for (const Case& c : {Case{0, "no peers"}, Case{1, "1 peer"}, Case{3, "3 peers"}, Case{std::nullopt, ""}}) {
    PublishedState s = running();
    s.outputs = {{OutputKind::arena, "Arena", OutputState::ok, "answering"}};
    // Without a count no Link output is added at all; the run then reports Arena alone.
    if (c.peers)
      s.outputs.push_back({OutputKind::link, "Link", OutputState::ok, peersText(*c.peers), {.peers = c.peers}});
    engine.publish(s);
    EXPECT_EQ(view->linkRow()->value()->text(), QString::fromLatin1(c.shown));
  }
  PublishedState s = running();
  s.outputs = {{OutputKind::link, "Link", OutputState::ok, "2 peers", {.peers = 2}}};
  engine.publish(s);
  // The outputs still list two peers; only the running flag changes, and that alone has to empty
  // the row.
  s.running = false;
  engine.publish(s);
  EXPECT_EQ(view->linkRow()->value()->text(), QString());
}

// Stored glide and confirm within the sliders' ranges are taken; what is outside them or no finite
// number reads as the default.
TEST_F(ContentViewTest, StoredGlideAndConfirmOutsideTheSlidersRangesReadAsTheDefaults) {
  struct Case {
    QVariant stored;
    double glide, confirm;
  };
  // Each value is stored under both keys, so one case tests two ranges. Glide takes 0.1 and 2 but
  // not 0.05 or 2.5; confirm takes 4 and 20 but not 2. So 4 gives the default glide of 0.5 and a
  // confirm time of 4.
  const Case cases[] = {
      {2, 2.0, 8},    {0.1, 0.1, 8}, {4, 0.5, 4},     {20, 0.5, 20},          {-5, 0.5, 8},
      {0.05, 0.5, 8}, {2.5, 0.5, 8}, {1e300, 0.5, 8}, {std::nan(""), 0.5, 8}, {QStringLiteral("fast"), 0.5, 8},
  };
  for (const Case& c : cases) {
    store().setValue(QStringLiteral("glide"), c.stored);
    store().setValue(QStringLiteral("confirm"), c.stored);
    // The engine is shared by all cases, so its list is emptied to leave just this case's start.
    engine.starts.clear();
    auto view = make();
    view->mainButton()->click();
    ASSERT_EQ(engine.starts.size(), 1u);
    EXPECT_DOUBLE_EQ(engine.starts[0].glideBpmPerSec, c.glide) << c.stored.toString().toStdString();
    EXPECT_DOUBLE_EQ(engine.starts[0].confirmSec, c.confirm) << c.stored.toString().toStdString();
  }
}

// Typed offsets are stored when editing ends, held to -200..200 ms, and go with each start; a
// stored one out of range reads as the default, as glide and confirm do.
TEST_F(ContentViewTest, OutputOffsetsAreStoredHeldToTheirRangeAndGivenToEachStart) {
  {
    auto view = make();
    EXPECT_EQ(view->linkOffsetField()->text(), QStringLiteral("0 ms"));
    // The first value is within the range and kept; the second is above it and held at the upper
    // limit of 200.
    const struct {
      OffsetField* field;
      const char* typed;
      double taken;
    } typing[] = {{view->linkOffsetField(), "-35", -35}, {view->oscOffsetField(), "999", 200}};
    for (const auto& t : typing) {
      // Selecting everything first makes the typed digits replace the "0 ms" instead of being
      // added to it.
      t.field->selectAll();
      QTest::keyClicks(t.field, QString::fromLatin1(t.typed));
      // Return ends the editing, which is when the value is taken, limited and stored.
      QTest::keyClick(t.field, Qt::Key_Return);
      EXPECT_EQ(t.field->value(), t.taken) << t.typed;
    }
    EXPECT_EQ(view->oscOffsetField()->text(), QStringLiteral("200 ms"));
    EXPECT_EQ(store().value(QStringLiteral("link-offset")).toDouble(), -35);
    view->mainButton()->click();
    // One start in all: Return in these fields ended the editing and did not press the main
    // button, as it does in the host field.
    ASSERT_EQ(engine.starts.size(), 1u);
    EXPECT_EQ(engine.starts[0].linkOffsetMs, -35);
    EXPECT_EQ(engine.starts[0].oscOffsetMs, 200);
  }
  // A stored value is treated differently from a typed one: -1e9 reads as the default 0 and is not
  // held to -200.
  store().setValue(QStringLiteral("link-offset"), -1e9);
  store().setValue(QStringLiteral("osc-offset"), QStringLiteral("late"));
  auto view = make();
  EXPECT_EQ(view->settings().linkOffsetMs, 0);
  EXPECT_EQ(view->settings().oscOffsetMs, 0);
  EXPECT_EQ(view->linkOffsetField()->text(), QStringLiteral("0 ms"));
}

// The marks light in turn on the beats as heard, from the grid's latest beat on; dark without a
// confident grid while locked.
TEST_F(ContentViewTest, BeatMarksLightInTurnAndGoDarkWithoutAUsableGrid) {
  double nowSec = 100;
  // The marks get their clock as a function, so the test moves the time by changing nowSec.
  BeatMarks marks([&] { return nowSec; });
  const HeardGrid grid{.valid = true,
                       .lastBeatSec = heardAt(100),
                       .nextBeatSec = heardAt(100.5),
                       .periodSec = 0.5,
                       .confidence = 0.8,
                       .placeInBar = 3,
                       .confident = true};
  marks.showGrid(grid, true);
  const struct {
    double atSec;
    int lit;
  } times[] = {{99.9, 3}, {100.0, 3}, {100.49, 3}, {100.5, 4}, {101.0, 1}, {101.6, 2}, {102.1, 3}};
  // The beat is 3 plus the whole periods since 100, counted within a bar of four. At 101.6 three
  // periods of 0.5 have passed, so 3 goes on over 4 and 1 to 2. Before the latest beat, at 99.9,
  // its place of 3 stays lit.
  for (const auto& t : times) {
    nowSec = t.atSec;
    // The marks read the clock on their own timer. Waiting three refresh intervals gives it time
    // to see the new value.
    QTest::qWait(BeatMarks::refreshMs * 3);
    EXPECT_EQ(marks.lit(), t.lit) << t.atSec;
  }
  // The grid is unchanged and still confident; the second argument alone turns the marks off.
  marks.showGrid(grid, false);
  EXPECT_EQ(marks.lit(), 0);

  auto view = make();
  PublishedState s = running();
  s.beat = grid;
  // The view runs on the real clock, so the latest beat is put far into the future. The lit mark
  // then stays at 3 whenever the test runs.
  s.beat.lastBeatSec = heardAt(1e12);  // ahead of the steady clock: the latest beat's place
  engine.publish(s);
  EXPECT_EQ(view->beatMarks()->lit(), 3);
  for (FollowState state : {FollowState::glide, FollowState::hold, FollowState::candidate}) {
    s.state = state;
    engine.publish(s);
    EXPECT_EQ(view->beatMarks()->lit(), 0);
  }
  // Back to locked, so that the missing confidence is the only reason left for the marks to be
  // dark.
  s.state = FollowState::locked;
  s.beat.confident = false;
  engine.publish(s);
  EXPECT_EQ(view->beatMarks()->lit(), 0);
}

// The MIDI row: its switch and offset are stored and go with each start; while running it shows the
// JACK ports the clock reaches.
TEST_F(ContentViewTest, MidiSwitchOffsetAndConnectedPorts) {
  auto view = make();
  SourceSection& source = *view->source();
  EXPECT_EQ(source.midiToggle()->text(), QStringLiteral("OFF"));
  source.midiToggle()->click();
  EXPECT_TRUE(store().value(QStringLiteral("midi")).toBool());
  source.offsetField(option::midiOffset)->selectAll();
  QTest::keyClicks(source.offsetField(option::midiOffset), QStringLiteral("-12"));
  QTest::keyClick(source.offsetField(option::midiOffset), Qt::Key_Return);
  // The list has a single entry that holds both ports. The view built at the end has to split it
  // at the comma and keep the blanks and brackets of the first name.
  store().setValue(QStringLiteral("midi-ports"),
                   QStringList{QStringLiteral("a2j:Midi Through [14] (playback), usb:in")});
  view->mainButton()->click();
  ASSERT_EQ(engine.starts.size(), 1u);
  EXPECT_TRUE(engine.starts[0].midi);
  EXPECT_EQ(engine.starts[0].midiOffsetMs, -12);
  // The status's text, cut short with the whole of it in the tooltip.
  const struct {
    OutputState state;
    std::string text;
    QString shown;
  } cases[] = {
      {OutputState::ok, "not connected", QStringLiteral("not connected")},
      {OutputState::ok, "connected to usb:in", QStringLiteral("connected to usb:in")},
      {OutputState::ok, "connected to usb:in, synth:in, a2j:x",
       QStringLiteral("connected to usb:in, synth:in, \u2026")},
      {OutputState::waiting, "waiting for a JACK server", QStringLiteral("waiting for a JACK server")},
      {OutputState::waiting, "no JACK port: synth:in", QStringLiteral("no JACK port: synth:in")},
  };
  PublishedState s = running();
  // The third text names three ports and is cut after the second, with an ellipsis for the rest.
  // The others are shown whole, and the tooltip has the full text each time.
  for (const auto& c : cases) {
    s.outputs = {{OutputKind::midi, "MIDI", c.state, c.text}};
    engine.publish(s);
    EXPECT_EQ(source.midiPorts()->text(), c.shown);
    EXPECT_EQ(source.midiPorts()->toolTip(), QString::fromStdString(c.text));
  }
  // The MIDI output is still listed in the state, but the row has to be empty once the run has
  // ended.
  s.running = false;
  engine.publish(s);
  EXPECT_EQ(source.midiPorts()->text(), QString());
  // A hand-edited list keeps the blanks in a port's name: commas alone separate.
  EXPECT_EQ(make()->settings().midiPorts, (std::vector<std::string>{"a2j:Midi Through [14] (playback)", "usb:in"}));
}

// The remote page's address shows only while the page is served, to select and copy, not to edit.
TEST_F(ContentViewTest, RemoteRowShowsThePagesAddressOnlyWhileItIsServed) {
  auto view = make();
  SourceSection& source = *view->source();
  // The row is not built until there is an address to show; until then there is no field at all.
  EXPECT_EQ(source.webPageField(), nullptr);
  const int before = source.sizeHint().height();
  // The address field is a HostField like others in the view, so counting them later shows whether
  // a second row was added.
  const auto fields = view->findChildren<HostField*>().size();
  const QString url = QStringLiteral("http://192.168.1.20:8000/?token=0123456789abcdef0123456789abcdef");
  source.showWebPage(url);
  ASSERT_NE(source.webPageField(), nullptr);
  EXPECT_EQ(source.webPageField()->text(), url);
  EXPECT_TRUE(source.webPageField()->isReadOnly());
  // Under it the address as a phone reads it off the screen.
  ASSERT_NE(source.webPageCode(), nullptr);
  // isVisibleTo() asks whether the code would be seen if the view were shown, which suits a view
  // that stays hidden.
  EXPECT_TRUE(source.webPageCode()->isVisibleTo(view.get()));
  const test::TempDir dir;
  const std::string shot = dir.file("code.png");
  // grab() paints the widget into a picture even while it is hidden. The decoder then reads that
  // file, so the check covers the code as drawn.
  ASSERT_TRUE(source.webPageCode()->grab().save(QString::fromStdString(shot)));
  EXPECT_EQ(test::decodeQrFile(shot), url.toStdString());
  test::layOutHidden(*view);
  EXPECT_GT(source.sizeHint().height(), before);
  source.showWebPage(url);  // shown again: still one row
  EXPECT_EQ(view->findChildren<HostField*>().size(), fields + 1);
}

// A 1366x768 laptop less its panel shows the whole window: every row of a window that shows all it
// can (the remote page's row, a settings problem in the note, a run with its MIDI ports), each
// control inside the window and given at least the room it asks for.
TEST_F(ContentViewTest, EveryControlFitsInsideAWindowOfAtMost1280By720) {
  QSettings s = store();
  // The text is no number, which puts a problem in the note line and makes the view taller.
  s.setValue(QStringLiteral("glide"), QStringLiteral("fast"));  // a problem the note line tells
  s.sync();
  auto view = make();
  view->source()->showWebPage(QStringLiteral("http://192.168.100.200:8000/?token=0123456789abcdef0123456789abcdef"));
  PublishedState r = running();
  r.outputs.push_back(OutputStatus{.kind = OutputKind::midi,
                                   .name = "MIDI",
                                   .state = OutputState::ok,
                                   .text = "connected to a2j:Midi Through [14] (playback)"});
  // The idle state leaves the settings problem in the note; the running one adds the MIDI ports.
  // Each is measured on its own.
  for (const PublishedState& state : {PublishedState{}, r}) {
    engine.publish(state);
    // The height depends on what the note and rows hold, so it is worked out again for each state
    // before the layout pass.
    const int height = view->heightForWidth(ContentView::widthPx);
    EXPECT_LE(ContentView::widthPx, 1280);
    EXPECT_LE(height, ContentView::heightMaxPx);
    view->resize(ContentView::widthPx, height);
    test::layOutHidden(*view);
    for (QWidget* w : view->findChildren<QWidget*>()) {
      // Widgets that are windows of their own, such as popups, are children too, but their
      // position says nothing about this layout.
      if (!w->isVisibleTo(view.get()) || w->isWindow()) continue;
      const QRect at(w->mapTo(view.get(), QPoint(0, 0)), w->size());
      EXPECT_TRUE(view->rect().contains(at)) << w->metaObject()->className() << " at " << at.x() << "," << at.y() << " "
                                             << at.width() << "x" << at.height();
      const QSize least = w->minimumSizeHint();
      // A widget with the Ignored policy gives up its claim to the width of its hint. A hint that
      // is not positive asks for nothing, so it is left out as well.
      if (w->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored && least.width() > 0) {
        EXPECT_GE(w->width(), least.width()) << w->metaObject()->className();
      }
      if (least.height() > 0) {
        EXPECT_GE(w->height(), least.height()) << w->metaObject()->className();
      }
    }
  }
}

TEST_F(ContentViewTest, HostFieldTakesAHostAndPortAtMost) {
  auto view = make();
  view->hostField()->clear();
  QTest::keyClicks(view->hostField(), QString(10240, QLatin1Char('a')));
  // The field cuts the 10240 typed characters at its limit, and the store below gets the shortened
  // text too.
  EXPECT_EQ(view->hostField()->text().size(), 259);
  EXPECT_EQ(store().value(QStringLiteral("host")).toString().size(), 259);
}

// The window moves only while the button is held after a press on its background; a quick tap, or a
// release the window never saw, leaves it where it is.
TEST_F(ContentViewTest, WindowMovesOnlyOnARealDrag) {
  MainWindow window(
      engine, [this] { return devices; }, false);
  window.move(100, 100);
  window.show();
  QApplication::processEvents();
  // The position is read back after the events have run, since the window system may not place the
  // window exactly where move() asked.
  const QPoint start = window.pos();
  auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons held) {
    // The global position is based on the starting place and not the current one: for a frameless
    // window it comes to start plus local. The simulated pointer therefore does not travel along
    // when the window moves.
    QMouseEvent e(type, QPointF(local), QPointF(window.mapToGlobal(local) - window.pos() + start), button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(&window, &e);
  };
  const QPoint at(450, 150), away(490, 190);

  // A tap, then the pointer moves on: no move.
  send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  // The last argument is what tells a drag from plain motion: no button is held here.
  send(QEvent::MouseMove, away, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(window.pos(), start);

  // A press whose release was lost: motion without the button does not move it either.
  send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, away, Qt::NoButton, Qt::NoButton);
  send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(window.pos(), start);

  // A real drag moves it by the pointer's travel, and stops at the release.
  send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, away, Qt::NoButton, Qt::LeftButton);
  // The pointer went 40 right and 40 down, and the window has to have moved by just that.
  EXPECT_EQ(window.pos(), start + (away - at));
  send(QEvent::MouseButtonRelease, away, Qt::LeftButton, Qt::NoButton);
  const QPoint dropped = window.pos();
  // Motion after the release must not carry the window on, even though the drag before it was a
  // real one.
  send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(window.pos(), dropped);
}

TEST_F(ContentViewTest, WindowIsAsWideAsItsColumnsAndFollowsTheNote) {
  MainWindow window(
      engine, [this] { return devices; }, false);
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Ostinel"));
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window.width(), ContentView::widthPx);
  // Equal limits fix the size for the user, so the window has to move both of them whenever its
  // content needs another height.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());  // not resizable
  const int before = window.height();
  EXPECT_EQ(before, window.content()->heightForWidth(ContentView::widthPx));
  EXPECT_LE(before, ContentView::heightMaxPx);
  PublishedState s;
  // A long note with blanks at three places, so that it can wrap onto several lines and make the
  // content taller.
  s.note = std::string(400, 'x').replace(50, 1, " ").replace(120, 1, " ").replace(300, 1, " ");
  engine.publish(s);
  // The window may take its new height only after events have run, so the test waits for it, and
  // likewise for the way back below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.height() > before; }, 2000));
  EXPECT_EQ(window.height(), window.content()->heightForWidth(ContentView::widthPx));
  EXPECT_EQ(window.width(), ContentView::widthPx);
  engine.publish(PublishedState{});
  // The height has to come back to exactly what it was: the window shrinks with the note and does
  // not only grow.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.height() == before; }, 2000));

  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);  // no title bar: the keyboard closes it
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace ostinel
