// The engine's texts: a host of any length stays readable in a message.
#include "engine/engine_messages.h"

#include <gtest/gtest.h>

namespace ostinel {
namespace {

// Runs each host through shortHost and through the two messages that embed it, so the unreachable
// error and the connecting note must cut a host exactly alike.
TEST(EngineMessages, LongHostsAreCutToSixtyCharactersWithAnEllipsis) {
  const std::string ellipsis = "\u2026";
  struct Case {
    std::string host, shown;
  };
  // The ellipsis counts toward the sixty: 60 characters pass whole, 61 become 59 plus the
  // ellipsis. The accented host is 61 characters but 64 bytes, so a limit counted in bytes would
  // cut it too early.
  const Case cases[] = {
      {"127.0.0.1:8080", "127.0.0.1:8080"},
      {std::string(60, 'a'), std::string(60, 'a')},
      {std::string(61, 'a'), std::string(59, 'a') + ellipsis},
      {std::string(10240, 'a'), std::string(59, 'a') + ellipsis},
      // Cut between characters, never inside one.
      {std::string(58, 'a') + "\u00e9\u00e9\u00e9", std::string(58, 'a') + "\u00e9" + ellipsis},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortHost(c.host), c.shown) << c.host.size();
    EXPECT_EQ(unreachableMessage(c.host),
              "Can't reach Arena at " + c.shown + ". In Arena: Preferences > Webserver, enable it (port 8080).");
    EXPECT_EQ(connectingNote(c.host), "connecting to " + c.shown);
  }
}

TEST(EngineMessages, StopNoteHasTwoDecimalsOfTheTempoWhateverTheLocale) {
  // The tempo is rounded, not truncated: 127.456 gives 127.46.
  EXPECT_EQ(stoppedNote(127.456, OutputKind::arena), "Stopped. Arena left at 127.46 BPM");
  EXPECT_EQ(stoppedNote(128, OutputKind::link), "Stopped. Link peers left at 128.00 BPM");
  // With no output kind, the note gives only the tempo.
  EXPECT_EQ(stoppedNote(120, std::nullopt), "Stopped at 120.00 BPM");
}

}  // namespace
}  // namespace ostinel
