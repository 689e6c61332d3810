// SPDX-License-Identifier: GPL-3.0-or-later
// The client's requests without tape blocks, from BASIC on the emulated 48K
// against nibblewire-virtual, on each ROM: CAT prints the listing through the
// ROM (and its "scroll?" for a long one), OPEN, ERASE, MD, CD and RD change
// the served directory, QUIT ends the server; on the Sinclair ROM keywords
// typed in E mode after REM are taken. A name too long for the server, a PC
// that is not there and BREAK at each wait end with their reports, and the
// link is back in step for the next request; a PC held up for seconds is
// waited for.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/spectrum_client/client_session.h"
#include "tests/support/tap_builder.h"

namespace nibblewire::testing {
namespace {

class ClientRequests : public OnEachRom {};

TEST_P(ClientRequests, DirectoryRequestsReachTheServedDirectory) {
  ClientSession session(rom_path());
  session.root().WriteFile("ALPHA.TAP", {});
  session.Start();
  EXPECT_EQ(session.Request("CAT"), kReportOk);
  EXPECT_NE(session.Screen().find("   ALPHA."), std::string::npos) << session.Screen();
  EXPECT_NE(session.Screen().find("C:\\\\*.TAP"), std::string::npos) << session.Screen();

  EXPECT_EQ(session.Request("OPEN bravo"), kReportOk);
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(session.root() / "BRAVO.TAP"); }));
  EXPECT_EQ(session.Request("ERASE \"alpha\""), kReportOk);
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(session.root() / "ALPHA.TAP"); }));
  EXPECT_EQ(session.Request("MD games"), kReportOk);
  EXPECT_TRUE(Eventually([&] { return std::filesystem::is_directory(session.root() / "GAMES"); }));
  EXPECT_EQ(session.Request("CD games"), kReportOk);
  EXPECT_EQ(session.Request("CAT *.*"), kReportOk);
  EXPECT_NE(session.Screen().find("C:\\GAMES\\*.*"), std::string::npos) << session.Screen();
  EXPECT_EQ(session.Request("CD .."), kReportOk);
  EXPECT_EQ(session.Request("RD games"), kReportOk);
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(session.root() / "GAMES"); }));
  EXPECT_EQ(session.Quit(), 0);
}

// After REM the 48K's cursor is L, where LOAD's key is a J, but E mode gives
// its keywords all the same: CAT, ERASE and OPEN # typed as keywords are
// taken.
TEST(ClientOnTheSinclairRom, TakesTheExtendedModeKeywordsAfterRem) {
  const auto rom = SpectrumRomPath(SpectrumRom::Sinclair);
  if (!rom) GTEST_SKIP() << kNoSinclairRom;
  ClientSession session(*rom);
  session.root().WriteFile("ALPHA.TAP", {});
  session.Start();
  const auto extended = [&](const char* key) {
    session.typist().Press({emulated::kCapsShift, emulated::kSymbolShift});
    session.typist().Press({emulated::kSymbolShift, emulated::KeyNamed(key).value()});
  };
  session.typist().Type("RANDOMIZE USR 60000: REM ");
  extended("9");  // CAT
  ASSERT_TRUE(session.Line(""));
  EXPECT_EQ(session.Report(), kReportOk);
  EXPECT_NE(session.Screen().find("   ALPHA."), std::string::npos) << session.Screen();
  session.typist().Type("RANDOMIZE USR 60000: REM ");
  extended("7");  // ERASE
  ASSERT_TRUE(session.Line(" \"alpha\""));
  EXPECT_EQ(session.Report(), kReportOk);
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(session.root() / "ALPHA.TAP"); }));
  session.typist().Type("RANDOMIZE USR 60000: REM ");
  extended("4");  // OPEN #
  ASSERT_TRUE(session.Line("bravo"));
  EXPECT_EQ(session.Report(), kReportOk);
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(session.root() / "BRAVO.TAP"); }));
  EXPECT_EQ(session.Quit(), 0);
}

TEST(ClientReports, BadInputEndsWithItsReport) {
  ClientSession session;
  session.Start();
  EXPECT_EQ(session.Request("OPEN " + std::string(76, 'N')), kReportFileName);
  EXPECT_EQ(session.Request("CD " + std::string(130, 'D')), kReportFileName);
  EXPECT_EQ(session.Request("FORMAT"), 0x0B);  // C Nonsense in BASIC: no such word
  EXPECT_EQ(session.Request("OPEN " + std::string(75, 'N')), kReportOk);
  EXPECT_EQ(session.Quit(), 0);
}

TEST(ClientReports, APcThatIsNotThereGivesReportJ) {
  ClientSession session;
  std::ofstream(session.cable(), std::ios::binary).write("\x00\x80\x00\x00", 4);
  session.Start(false);
  EXPECT_EQ(session.Request("CAT"), kReportDevice);
  EXPECT_EQ(session.Request("OPEN game"), kReportDevice);
}

// A PC held up for seconds (a flush to a busy disk, a server the system does
// not schedule) is still well within the letter's time-out of some 9 s of
// the Spectrum's time: the request waits for it and is answered.
TEST(ClientReports, APcHeldUpForSecondsIsWaitedFor) {
  ClientSession session;
  session.root().WriteFile("ALPHA.TAP", {});
  session.Start();
  const std::jthread resume = session.HoldUpServer(std::chrono::seconds(2));
  EXPECT_EQ(session.Request("CAT"), kReportOk) << session.Screen();
  EXPECT_NE(session.Screen().find("   ALPHA."), std::string::npos) << session.Screen();
  EXPECT_EQ(session.Quit(), 0);
}

// A listing longer than the screen stops at "scroll?": any key goes on to its
// end; N stops the printing, the rest is taken unprinted and the link stays
// in step.
TEST_P(ClientRequests, ALongListingScrollsOrStopsAtScroll) {
  ClientSession session(rom_path());
  for (int i = 0; i < 90; ++i) session.root().WriteFile("F" + std::to_string(100 + i) + ".TAP", {});
  session.Start();
  const emulated::Chord yes = {emulated::KeyNamed("Y").value()};
  const emulated::Chord no = {emulated::KeyNamed("N").value()};
  session.Line("RANDOMIZE USR 60000: REM CAT");
  EXPECT_NE(session.Screen().find("croll?"), std::string::npos) << session.Screen();
  for (int prompts = 0; prompts < 8 && session.Screen().find("croll?") != std::string::npos; ++prompts) {
    session.typist().Press(yes);
    session.spectrum().RunUntilWaitingForKey(kCommandFrames);
  }
  EXPECT_NE(session.Screen().find("   F189."), std::string::npos) << session.Screen();
  EXPECT_NE(session.Screen().find("C:\\\\*.TAP"), std::string::npos) << session.Screen();
  EXPECT_EQ(session.Report(), kReportOk);

  session.Line("RANDOMIZE USR 60000: REM CAT");
  EXPECT_NE(session.Screen().find("croll?"), std::string::npos) << session.Screen();
  session.typist().Press(no);
  ASSERT_TRUE(session.spectrum().RunUntilWaitingForKey(kCommandFrames));
  EXPECT_EQ(session.Report(), kReportBreak);
  EXPECT_EQ(session.Request("MD after"), kReportOk);
  EXPECT_TRUE(Eventually([&] { return std::filesystem::is_directory(session.root() / "AFTER"); }));
  EXPECT_EQ(session.Quit(), 0);
}

// A program that has filled the screen calls the client, whose text then
// scrolls: "scroll?" waits for a key, which comes through the ROM's
// interrupt, and the text goes on to its end and its report.
class ClientScroll : public OnEachRom {};

TEST_P(ClientScroll, TextPrintedAfterAFullScreenStopsAtScrollAndGoesOn) {
  ClientSession session(rom_path());
  session.Start();
  const struct {
    const char* request;
    const char* last_text;
    std::uint8_t report;
  } cases[] = {{"", " QUIT", kReportOk}, {": REM LOAD \"\"", "No tape image is open", kReportEndOfFile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last_text);
    session.Line(std::string("CLS: FOR i=1 TO 22: PRINT i: NEXT i: RANDOMIZE USR 60000") + c.request);
    ASSERT_NE(session.Screen().find("croll?"), std::string::npos) << session.Screen();
    session.typist().Press({emulated::KeyNamed("Y").value()});
    ASSERT_TRUE(session.spectrum().RunUntilWaitingForKey(kCommandFrames));
    EXPECT_EQ(session.Screen().find("croll?"), std::string::npos) << session.Screen();
    EXPECT_NE(session.Screen().find(c.last_text), std::string::npos) << session.Screen();
    EXPECT_EQ(session.Report(), c.report);
  }
  EXPECT_EQ(session.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Roms, ClientScroll, kEachRom, RomTestName);

// A PC whose listing never ends: N at "scroll?" stops the printing, the
// client goes on taking the listing unprinted, and BREAK then ends that too.
TEST(ClientReports, AListingThatNeverEndsEndsAtBreak) {
  ClientSession session;
  emulated::ScriptedPeer pc;
  session.StartWith(pc);
  pc.TakeLetter();  // D
  pc.Take(2);       // an empty mask
  pc.Give(Bytes(3000, 'A'));                           // and then nothing more
  session.Line("RANDOMIZE USR 60000: REM CAT");
  EXPECT_NE(session.Screen().find("croll?"), std::string::npos) << session.Screen();
  session.typist().Press({emulated::KeyNamed("N").value()});
  session.spectrum().RunFrames(200);
  EXPECT_EQ(pc.bytes_given(), 3000u);
  session.typist().Hold({emulated::kCapsShift, emulated::kSpace}, 10);
  ASSERT_TRUE(session.spectrum().RunUntilWaitingForKey(kCommandFrames));
  EXPECT_EQ(session.Report(), kReportBreak);
  EXPECT_EQ(pc.taken(), (Bytes{'D', 0, 0}));
}

// BREAK pressed at each wait: for the first byte of the listing, and between
// the blocks of a LOAD's search. Each ends with report D, and the next
// request finds the link in step (the rest of the listing drained first).
TEST(ClientReports, BreakAtEachWaitEndsWithReportD) {
  ClientSession session;
  session.root().WriteFile("ALPHA.TAP", {});
  session.Start();
  const struct {
    const char* request;
    const char* wait;
  } waits[] = {{"CAT", "receive_first"}, {"LOAD \"nothing\"", "fh_next"}};
  for (const auto& wait : waits) {
    SCOPED_TRACE(wait.request);
    ASSERT_TRUE(session.RequestUntil(wait.request, Symbol(wait.wait)));
    session.spectrum().keys().Press({emulated::kCapsShift, emulated::kSpace});
    session.spectrum().RunFrames(10);
    session.spectrum().keys().ReleaseAll();
    ASSERT_TRUE(session.spectrum().RunUntilWaitingForKey(kCommandFrames));
    EXPECT_EQ(session.Report(), kReportBreak) << session.Screen();
    EXPECT_EQ(session.Request("CAT"), kReportOk);
    EXPECT_NE(session.Screen().find("   ALPHA."), std::string::npos) << session.Screen();
  }
  EXPECT_EQ(session.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Roms, ClientRequests, kEachRom, RomTestName);

}  // namespace
}  // namespace nibblewire::testing
