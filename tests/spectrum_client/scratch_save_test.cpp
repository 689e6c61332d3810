// SPDX-License-Identifier: GPL-3.0-or-later
// SAVE through the client never ends with 0 OK while the blocks go where
// LOAD cannot reach them: the client follows the server's rules for its
// scratch tape (current after loading the client, after CD, after opening a
// snapshot, after erasing the current image) and refuses SAVE there with a
// line that says why; and blocks that reach the scratch tape all the same
// (a server started afresh, which the client cannot know of) are kept by
// the server at QUIT as TEMP/SAVED-1.TAP.
#include <gtest/gtest.h>

#include <string>

#include "tests/spectrum_client/client_session.h"
#include "tests/support/tap_builder.h"

namespace nibblewire::testing {
namespace {

constexpr const char* kSave = "SAVE \"pair\" CODE 16384,2";
constexpr const char* kRefusal = "No tape image is open:\nOPEN one first";

TEST(ClientScratchTape, SaveIsRefusedThereAndWhatReachesItIsKeptAtQuit) {
  ClientSession session;
  session.root().WriteFile("GAME.TAP", {});
  session.root().WriteFile("GAME.Z80", {});
  session.Start();
  enum class Then { Saves, Refuses, Nothing };  // what a SAVE after the request does
  struct Step {
    const char* request;  // nullptr for none
    Then then;
  };
  const Step steps[] = {
      {nullptr, Then::Refuses},  // just loaded: the server may hold nothing else
      {"OPEN game", Then::Saves},
      {"CD", Then::Refuses},
      {"OPEN \"game.z80\"", Then::Refuses},
      {"OPEN game", Then::Nothing},
      {"ERASE \".\\game\"", Then::Refuses},  // the current image, spelt otherwise
      {"OPEN \"game.tap\"", Then::Nothing},
      {"MD NEW", Then::Saves},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.request ? step.request : "(none)");
    if (step.request) {
      ASSERT_EQ(session.Request(step.request), kReportOk) << session.Screen();
    }
    if (step.then == Then::Nothing) continue;
    const bool refused = step.then == Then::Refuses;
    EXPECT_EQ(session.Request(kSave), refused ? kReportDevice : kReportOk) << session.Screen();
    EXPECT_EQ(session.Screen().find(kRefusal) != std::string::npos, refused) << session.Screen();
    if (refused) {
      EXPECT_TRUE(session.Line("CLS"));
    }
  }
  EXPECT_EQ(session.root().ReadFile("TEMP/UNKNOWN"), Bytes{}) << "a block reached the scratch tape";
  const Bytes saved = session.root().ReadFile("GAME.TAP");
  EXPECT_EQ(saved.size(), 2 + 19 + 2 + 4u) << "the header and the data of the save after its erase";

  session.RestartServer();  // the client still takes GAME.TAP for current
  EXPECT_EQ(session.Request(kSave), kReportOk) << session.Screen();
  EXPECT_EQ(session.Quit(), 0);
  const Bytes kept = session.root().ReadFile("TEMP/SAVED-1.TAP");
  ASSERT_EQ(kept.size(), 2 + 19 + 2 + 4u);
  EXPECT_EQ(Bytes(kept.begin(), kept.begin() + 2 + 19), Bytes(saved.begin(), saved.begin() + 2 + 19))
      << "the same header block as the save into GAME.TAP";
  EXPECT_FALSE(std::filesystem::exists(session.root() / "TEMP/UNKNOWN"));
  EXPECT_NE(session.server().StandardError().find("kept as TEMP/SAVED-1.TAP"), std::string::npos)
      << session.server().StandardError();
}

}  // namespace
}  // namespace nibblewire::testing
