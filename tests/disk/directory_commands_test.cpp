// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the C request: how CD, MD and RD find their argument, the drive,
// change and scratch steps of CD, the existence test in front of MD and RD,
// the refusals that end the request with a DOS number, the CurrentTape name
// given back after everything but CD, and that no command text reaches
// outside drive C's root.
#include "disk/directory_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "disk/catalogue.h"
#include "dos/file_error.h"
#include "tests/disk/disk_requests.h"
#include "tests/support/tape_server.h"

namespace nibblewire {
namespace {

using testing::CountedText;
using testing::FileErrorCodeOf;
using testing::TapeServer;
using testing::Text;

// A server as start-up leaves it, with GAME.TAP current and its read head
// moved on, and the host tree TAPES\GAMES, FULL\KEEP.TAP and PLAIN.TAP.
class DirectoryCommand : public ::testing::Test {
 protected:
  DirectoryCommand() {
    server.root.WriteFile("GAME.TAP", {1, 2, 3, 4});
    server.root.WriteFile("FULL/KEEP.TAP", {});
    server.root.WriteFile("PLAIN.TAP", {});
    std::filesystem::create_directories(server.root / "TAPES" / "GAMES");
    server.root.WriteFile("TEMP/UNKNOWN", {9, 9});  // the scratch file keeps what it holds
    server.Open("GAME");
    server.state.CurrentTape.file.Seek(2);
  }

  // Runs C with the text; nothing may come back.
  void Command(std::string_view text) {
    server.spectrum.Send(CountedText(text));
    EXPECT_TRUE(server.Run('C').empty()) << "C answered";
  }
  std::string Directory() const { return server.disk.CurrentDirectory(3).value_or("(none)"); }
  void ExpectScratchTapeCurrent() {
    EXPECT_EQ(server.state.CurrentTape.name, kScratchTapeName);
    ASSERT_TRUE(server.state.CurrentTape.file.IsOpen());
    EXPECT_EQ(server.state.CurrentTape.file.Position(), 0);
    EXPECT_EQ(server.state.CurrentTape.file.Size(), 2);
  }
  bool HostDirectory(const std::string& relative) const {
    return std::filesystem::is_directory(server.root / relative);
  }

  TapeServer server;
};

TEST(DirectoryCommandArgument, DropsLeadingBlanksOnly) {
  struct Case {
    const char* text;
    const char* argument;
  };
  const Case cases[] = {
      {"CD TAPES", "TAPES"}, {"CDTAPES", "TAPES"}, {"CD   TAPES", "TAPES"}, {"CD TAPES  ", "TAPES  "},
      {"CD A B", "A B"},     {"CD", ""},           {"CD   ", ""},           {"C", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DirectoryCommandArgument(c.text), c.argument);
  }
}

// Every CD ends with the ScratchTape current, open at its start and not
// emptied, whether or not the directory changed.
TEST_F(DirectoryCommand, ChangeDirectoryFromTheRoot) {
  struct Case {
    const char* text;
    const char* directory;
  };
  const Case cases[] = {
      {"CD TAPES", "TAPES"},
      {"CDTAPES", "TAPES"},
      {"CD   TAPES", "TAPES"},
      {"cd tapes", "TAPES"},                 // upper-cased on receipt
      {"CD TAPES\\GAMES", "TAPES\\GAMES"},
      {"CD TAPES/GAMES", "TAPES\\GAMES"},
      {"CD C:\\TAPES", "TAPES"},
      {"CD \\TAPES", "TAPES"},
      {"CD", ""},                            // nothing to change to
      {"CD   ", ""},
      {"CD MISSING", ""},                    // the test does not find it
      {"CD PLAIN.TAP", ""},                  // a plain file is no directory
      {"CD ..", ""},                         // the root has no parent
      {"CD C:", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    server.disk.ChangeDirectory("\\");
    server.Open("GAME");
    Command(c.text);
    EXPECT_EQ(Directory(), c.directory);
    EXPECT_EQ(server.state.CurrentDrive, 3);
    ExpectScratchTapeCurrent();
  }
}

TEST_F(DirectoryCommand, ChangeDirectoryUpFromASubdirectory) {
  server.disk.ChangeDirectory("TAPES\\GAMES");
  Command("CD ..");
  EXPECT_EQ(Directory(), "TAPES");
  Command("CD ..\\..");
  EXPECT_EQ(Directory(), "TAPES");  // the test on ..\..\*.* climbs above the root: not found
  Command("CD ..");
  EXPECT_EQ(Directory(), "");
  ExpectScratchTapeCurrent();
}

// The drive step stands whatever the change step finds; a drive that does
// not exist changes neither drive nor directory, and the next listing's
// footer shows that drive while its files come from the unchanged directory.
TEST_F(DirectoryCommand, DriveLetterSetsCurrentDrive) {
  struct Case {
    const char* text;
    std::int16_t drive;
    const char* directory;
  };
  const Case cases[] = {
      {"CD D:\\NONE", 4, "TAPES"},
      {"CD A:", 1, "TAPES"},
      {"CD C:", 3, "TAPES"},        // a drive alone keeps its current directory
      {"CD C:GAMES", 3, "TAPES\\GAMES"},  // relative to the drive's current directory
      {"CD Z:\\", 26, "TAPES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    server.disk.ChangeDirectory("C:\\TAPES");
    server.state.CurrentDrive = 2;
    Command(c.text);
    EXPECT_EQ(server.state.CurrentDrive, c.drive);
    EXPECT_EQ(Directory(), c.directory);
    ExpectScratchTapeCurrent();
  }

  server.disk.ChangeDirectory("C:\\TAPES");
  Command("CD D:\\NONE");
  const std::string listing =
      "NO FILES FOUND\r\rD:\\\\*.TAP\r"
      "            .   "
      "           ..   "
      "        GAMES   "
      "\r\x80";
  server.spectrum.Send(CountedText(""));
  server.spectrum.Receive(listing.size());
  EXPECT_EQ(Text(server.Run('D')), listing);
}

TEST_F(DirectoryCommand, MakeAndRemoveBehindTheExistenceTest) {
  Command("MD NEW");
  EXPECT_TRUE(HostDirectory("NEW"));
  Command("MD NEW");  // exists: nothing happens
  Command("md lower");
  EXPECT_TRUE(HostDirectory("LOWER"));
  Command("MD   TAPES\\GAMES\\DEEP");
  EXPECT_TRUE(HostDirectory("TAPES/GAMES/DEEP"));
  Command("RD NEW");
  EXPECT_FALSE(HostDirectory("NEW"));
  Command("RD NEW");        // missing: nothing happens
  Command("RD PLAIN.TAP");  // a plain file: nothing happens
  EXPECT_TRUE(std::filesystem::is_regular_file(server.root / "PLAIN.TAP"));
  Command("RDTAPES\\GAMES\\DEEP");
  EXPECT_FALSE(HostDirectory("TAPES/GAMES/DEEP"));
  EXPECT_EQ(Directory(), "");
}

// A refusal of the platform ends the request with its DOS number (and so the
// program with the run-time report); nothing is sent first.
TEST_F(DirectoryCommand, RefusalsEndWithTheirDosNumber) {
  struct Case {
    const char* text;
    const char* start;
    int code;
  };
  const Case cases[] = {
      {"RD FULL", "\\", 5},          // not empty
      {"RD \\TAPES", "\\TAPES", 16},   // the current directory
      {"RD .", "\\TAPES", 16},
      {"MD PLAIN.TAP", "\\", 5},     // a plain file of that name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    server.disk.ChangeDirectory(c.start);
    server.spectrum.Send(CountedText(c.text));
    EXPECT_EQ(FileErrorCodeOf([&] { RunDirectoryCommand(server.state); }), c.code);
    EXPECT_TRUE(server.spectrum.Finished());
  }
  EXPECT_TRUE(HostDirectory("FULL"));
  EXPECT_TRUE(HostDirectory("TAPES"));
}

// After MD, RD, another verb or a text without a whole verb, the name is the
// open image's again and its read head has not moved.
TEST_F(DirectoryCommand, NameIsGivenBackAfterAllButCd) {
  const std::string texts[] = {"MD NEW", "RD NEW", "RD MISSING", "XY", "DIR", "C", "", std::string(300, 'Q')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 10));
    Command(text);
    EXPECT_EQ(server.state.CurrentTape.name, "GAME.TAP");
    ASSERT_TRUE(server.state.CurrentTape.file.IsOpen());
    EXPECT_EQ(server.state.CurrentTape.file.Position(), 2);
  }
  Command("cd");  // CD keeps its scratch step
  ExpectScratchTapeCurrent();
}

// Command texts of any bytes: .. chains, absolute paths, '/', drive prefixes,
// a byte 0, control bytes, 255 characters. None reaches the root's parent
// (which holds SIBLING\KEEP.TAP) or leaves the current directory outside the
// root; a refusal ends with a DOS number, never with anything else.
TEST_F(DirectoryCommand, NothingReachesOutsideTheRoot) {
  const std::filesystem::path parent = server.root.path().parent_path();
  std::filesystem::create_directories(parent / "SIBLING");
  std::ofstream(parent / "SIBLING" / "KEEP.TAP").put('x');
  std::set<std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(parent)) before.insert(entry.path().filename());

  const std::string texts[] = {
      "CD ..",          "CD ..\\..",         "CD \\..",          "CD /..",         "CD ../..",
      "CD C:\\..\\..",  "CD C:..",           "CD ..\\SIBLING",   "CD /tmp",        "CD \\\\..",
      "CD TAPES\\..\\..\\SIBLING",           "MD ..\\OUT",       "MD ../OUT",      "MD \\..\\OUT",
      "MD C:\\..\\OUT", "MD /../OUT",        "MD TAPES\\..\\..\\OUT",              "MD D:\\OUT",
      "RD ..\\SIBLING", "RD ../SIBLING",     "RD \\..\\SIBLING", "RD C:..\\SIBLING",
      "RD TAPES\\..\\..\\SIBLING",           std::string("MD \0..\\OUT", 11), "CD \x01\x02\x7F\xFF",
      "MD " + std::string(252, '.'),         "CD " + std::string(252, '\\'),
      "MD " + std::string(120, 'A') + "\\..\\..\\OUT",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    server.spectrum.Send(CountedText(text));
    const int code = FileErrorCodeOf([&] { RunDirectoryCommand(server.state); });
    EXPECT_TRUE(code == -1 || code == 3 || code == 5 || code == 15) << code;
    ASSERT_TRUE(server.disk.CurrentDirectory(3).has_value());
  }
  std::set<std::string> after;
  for (const auto& entry : std::filesystem::directory_iterator(parent)) after.insert(entry.path().filename());
  EXPECT_EQ(after, before);
  EXPECT_TRUE(std::filesystem::is_regular_file(parent / "SIBLING" / "KEEP.TAP"));
  EXPECT_FALSE(std::filesystem::exists(parent / "OUT"));
}

}  // namespace
}  // namespace nibblewire
