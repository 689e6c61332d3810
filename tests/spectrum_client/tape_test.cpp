// SPDX-License-Identifier: GPL-3.0-or-later
// LOAD and SAVE of tape blocks through the client on each ROM, as the ROM's
// LOAD and SAVE do them with a cassette: a program runs from its auto-start
// line, CODE lands at its own address or the one given, arrays take the name
// given, a name not on the tape ends the search after one turn, a tape that is
// not there or is empty says so; a block longer than asked for, longer than the
// room or aimed at the client is refused with the ROM's report; a saved program
// lists back with listbasic and loads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/spectrum_client/client_session.h"
#include "tests/support/tap_builder.h"

namespace nibblewire::testing {
namespace {

// The 17 bytes after a header's flag.
Bytes Header(std::uint8_t type, const std::string& name, std::uint16_t length, std::uint16_t first,
             std::uint16_t second) {
  Bytes header = {type};
  std::string padded = name;
  padded.resize(10, ' ');
  header.insert(header.end(), padded.begin(), padded.end());
  for (std::uint16_t word : {length, first, second}) {
    header.push_back(static_cast<std::uint8_t>(word & 0xFF));
    header.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return header;
}

Bytes HeaderAndData(std::uint8_t type, const std::string& name, const Bytes& data, std::uint16_t first,
                    std::uint16_t second) {
  return Join({TapBlock(0x00, Header(type, name, static_cast<std::uint16_t>(data.size()), first, second)),
               TapBlock(0xFF, data)});
}

// 10 PRINT "RAN"
const Bytes kProgram = {0x00, 0x0A, 0x07, 0x00, 0xF5, 0x22, 'R', 'A', 'N', 0x22, 0x0D};

Bytes Memory(ClientSession& session, std::uint16_t from, std::size_t count) {
  const auto memory = session.spectrum().Memory();
  return Bytes(memory.begin() + from, memory.begin() + from + count);
}

std::uint16_t Word(ClientSession& session, std::uint16_t address) {
  return static_cast<std::uint16_t>(session.spectrum().Peek(address) | session.spectrum().Peek(address + 1) << 8);
}

class ClientTape : public OnEachRom {};

TEST_P(ClientTape, AProgramRunsFromItsLineAndSavesBack) {
  ClientSession session(rom_path());
  session.root().WriteFile("PROG.TAP", Join({HeaderAndData(0, "prog", kProgram, 10, 11)}));
  session.root().WriteFile("QUIET.TAP", Join({HeaderAndData(0, "quiet", kProgram, 0x8000, 11)}));
  session.Start();
  EXPECT_EQ(session.Request("OPEN prog"), kReportOk);
  EXPECT_EQ(session.Request("LOAD \"prog\""), kReportOk);
  EXPECT_NE(session.Screen().find("RAN"), std::string::npos) << session.Screen();
  EXPECT_NE(session.Screen().find(", 10:1"), std::string::npos) << session.Screen();

  // No auto-start: the program is in place, VARS after it, nothing runs.
  EXPECT_TRUE(session.Line("CLS"));
  EXPECT_EQ(session.Request("OPEN quiet"), kReportOk);
  EXPECT_EQ(session.Request("LOAD \"\""), kReportOk);
  EXPECT_EQ(session.Screen().find("RAN"), std::string::npos) << session.Screen();
  const std::uint16_t prog = Word(session, 23635);
  EXPECT_EQ(Memory(session, prog, kProgram.size()), kProgram);
  EXPECT_EQ(Word(session, 23627), prog + kProgram.size());

  EXPECT_EQ(session.Request("OPEN saved"), kReportOk);
  EXPECT_EQ(session.Request("SAVE \"again\" LINE 10"), kReportOk);
  EXPECT_EQ(session.Request("SAVE \"bytes\" CODE 60000,16"), kReportOk);
  const std::string tape = (session.root() / "SAVED.TAP").string();
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(tape) && std::filesystem::file_size(tape) == 77; }));
  EXPECT_NE(CommandOutput("listbasic " + tape).find("10 PRINT \"RAN\""), std::string::npos);
  const std::string listed = CommandOutput("tzxlist " + tape);
  EXPECT_NE(listed.find("Program: \"again     \" LINE 10"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Bytes: \"bytes     \" CODE  60000, 16"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("FAIL"), std::string::npos) << listed;

  EXPECT_TRUE(session.Line("NEW"));
  EXPECT_TRUE(session.Line("CLS"));
  EXPECT_EQ(session.Request("OPEN saved"), kReportOk);
  EXPECT_EQ(session.Request("LOAD \"again\""), kReportOk);
  EXPECT_NE(session.Screen().find("RAN"), std::string::npos) << session.Screen();
  EXPECT_EQ(session.Quit(), 0);
}

// A program whose header is that of a snapshot's loader, but whose line is
// another: it loads and runs as any program, and the search goes on for a
// LOAD that wants something else.
TEST_P(ClientTape, AProgramNamedLoaderIsNoSnapshot) {
  ClientSession session(rom_path());
  const Bytes line = {0x00, 0x01, 0x13, 0x00, 0xF5, 0x22, 'N', 'O', 'T', ' ', 'A', ' ',
                      'S', 'N', 'A', 'P', 'S', 'H', 'O', 'T', '!', 0x22, 0x0D};  // 1 PRINT "NOT A SNAPSHOT!"
  session.root().WriteFile("LOADER.TAP", Join({HeaderAndData(0, "loader", line, 0, 23),
                                               HeaderAndData(3, "after", PatternBytes(10, 3), 40000, 32768)}));
  session.Start();
  EXPECT_EQ(session.Request("OPEN loader"), kReportOk);
  EXPECT_EQ(session.Request("LOAD \"\" CODE"), kReportOk);
  EXPECT_EQ(Memory(session, 40000, 10), PatternBytes(10, 3));
  EXPECT_EQ(session.Request("LOAD \"\""), kReportOk);
  EXPECT_NE(session.Screen().find("NOT A SNAPSHOT!"), std::string::npos) << session.Screen();
  EXPECT_EQ(session.Quit(), 0);
}

TEST_P(ClientTape, CodeLandsWhereItShouldAndNeverOnTheClient) {
  ClientSession session(rom_path());
  const Bytes code = PatternBytes(300, 7);
  session.root().WriteFile("CODE.TAP", HeaderAndData(3, "bytes", code, 40000, 32768));
  session.root().WriteFile("HIGH.TAP", HeaderAndData(3, "high", code, kClientStart - 100, 32768));
  session.Start();
  EXPECT_EQ(session.Request("OPEN code"), kReportOk);
  EXPECT_EQ(session.Request("LOAD \"\" CODE"), kReportOk);
  EXPECT_EQ(Memory(session, 40000, code.size()), code);
  EXPECT_EQ(session.Request("LOAD \"bytes\" CODE 50000"), kReportOk);
  EXPECT_EQ(Memory(session, 50000, code.size()), code);
  EXPECT_EQ(session.Request("LOAD \"\" CODE 30000,299"), kReportTape);  // longer than asked for
  EXPECT_NE(Memory(session, 30000, code.size()), code);

  // The client's code, up to its variables; the byte after its RST 8 is the
  // report code of the moment.
  const std::size_t code_length = Symbol("block_flag") - kClientStart;
  const auto code_now = [&] {
    Bytes bytes = Memory(session, kClientStart, code_length);
    bytes.at(Symbol("report_code") - kClientStart) = 0;
    return bytes;
  };
  const Bytes client = code_now();
  EXPECT_EQ(session.Request("OPEN high"), kReportOk);
  EXPECT_EQ(session.Request("LOAD \"\" CODE"), kReportOutOfMemory);
  EXPECT_EQ(code_now(), client);
  EXPECT_NE(Memory(session, kClientStart - 100, 100), Slice(code, 0, 100));
  EXPECT_EQ(session.Request("LOAD \"\" CODE 32768"), kReportOk);  // the next turn, elsewhere
  EXPECT_EQ(Memory(session, 32768, code.size()), code);
  EXPECT_EQ(session.Quit(), 0);
}

TEST_P(ClientTape, ArraysTakeTheNameGivenToLoad) {
  ClientSession session(rom_path());
  // DIM a(3) holding 1, 7, 9; DIM c$(3) holding "xyz".
  const Bytes numbers = {0x01, 0x03, 0x00, 0, 0, 1, 0, 0, 0, 0, 7, 0, 0, 0, 0, 9, 0, 0};
  const Bytes characters = {0x01, 0x03, 0x00, 'x', 'y', 'z'};
  session.root().WriteFile("ARRAYS.TAP", Join({HeaderAndData(1, "numbers", numbers, 0x8100, 32768),
                                               HeaderAndData(2, "chars", characters, 0xC300, 32768)}));
  session.Start();
  EXPECT_EQ(session.Request("OPEN arrays"), kReportOk);
  EXPECT_EQ(session.Request("LOAD \"\" DATA b()"), kReportOk);
  EXPECT_EQ(session.Request("LOAD \"chars\" DATA q$()"), kReportOk);
  EXPECT_TRUE(session.Line("PRINT b(2);\"/\";q$"));
  EXPECT_NE(session.Screen().find("7/xyz"), std::string::npos) << session.Screen();
  // Loaded again: the old array makes way.
  EXPECT_EQ(session.Request("LOAD \"numbers\" DATA b()"), kReportOk);
  EXPECT_TRUE(session.Line("PRINT b(3)+b(1)"));
  EXPECT_NE(session.Screen().find("10"), std::string::npos) << session.Screen();
  // Saved back: a header of its type with the array's name byte, then its bytes.
  EXPECT_EQ(session.Request("OPEN saved"), kReportOk);
  EXPECT_EQ(session.Request("SAVE \"nums\" DATA b()"), kReportOk);
  const std::string tape = (session.root() / "SAVED.TAP").string();
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(tape) && std::filesystem::file_size(tape) == 21 + 22; }));
  const Bytes saved = session.root().ReadFile("SAVED.TAP");
  EXPECT_EQ(Slice(saved, 0, 21), TapBlock(0x00, Header(1, "nums", 18, 0x8200, 32768)));
  EXPECT_EQ(Slice(saved, 21, 22), TapBlock(0xFF, numbers));
  EXPECT_EQ(session.Quit(), 0);
}

// What LOAD finds instead of the file: other names for a whole turn, the
// scratch tape (nothing open), an empty image, a program too long for the
// room (report 4, the old program kept).
TEST_P(ClientTape, WhatIsNotThereEndsWithAReport) {
  ClientSession session(rom_path());
  session.root().WriteFile("TWO.TAP", Join({HeaderAndData(0, "one", kProgram, 10, 11),
                                            HeaderAndData(3, "two", PatternBytes(20, 1), 32768, 32768)}));
  session.root().WriteFile("HUGE.TAP", TapBlock(0x00, Header(0, "huge", 45000, 0x8000, 45000)));
  session.Start();
  EXPECT_EQ(session.Request("LOAD \"\""), kReportEndOfFile);
  EXPECT_NE(session.Screen().find("No tape image is open"), std::string::npos) << session.Screen();
  EXPECT_EQ(session.Request("OPEN empty"), kReportOk);
  EXPECT_EQ(session.Request("LOAD \"\""), kReportEndOfFile);
  EXPECT_NE(session.Screen().find("The tape image is empty"), std::string::npos) << session.Screen();

  EXPECT_EQ(session.Request("OPEN two"), kReportOk);
  EXPECT_EQ(session.Request("LOAD \"three\""), kReportEndOfFile);
  const std::string screen = session.Screen();
  EXPECT_NE(screen.find("Program: one"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Bytes: two"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Not on this tape"), std::string::npos) << screen;

  const std::uint16_t prog = Word(session, 23635);
  const Bytes program = Memory(session, prog, Word(session, 23641) - prog);
  EXPECT_EQ(session.Request("OPEN huge"), kReportOk);
  EXPECT_EQ(session.Request("LOAD \"\""), kReportOutOfMemory);
  EXPECT_EQ(Memory(session, prog, program.size()), program);
  EXPECT_EQ(session.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Roms, ClientTape, kEachRom, RomTestName);

// The client page's cassette copy saves the whole client and no more, as the
// build measures it.
TEST(ClientCopy, TheClientPagesCassetteCopyIsTheWholeClient) {
  std::ifstream in(std::filesystem::path(NIBBLEWIRE_SOURCE_DIR) / "docs" / "spectrum-client.md");
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int start = Symbol("CLIENT_START");
  const int length = Symbol("CLIENT_END") - start;
  const std::string save = "SAVE \"nibble\" CODE " + std::to_string(start) + "," + std::to_string(length);
  EXPECT_NE(page.find(save), std::string::npos) << save;
  const std::string lives = "lives from " + std::to_string(start) + " to " + std::to_string(start + length - 1);
  EXPECT_NE(page.find(lives), std::string::npos) << lives;
}

}  // namespace
}  // namespace nibblewire::testing
