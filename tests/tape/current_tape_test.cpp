// SPDX-License-Identifier: GPL-3.0-or-later
// O makes the named image current (created empty when missing, ".TAP"
// appended unless the name has a three-character extension, read head on the
// first block); E erases an image, making the ScratchTape current again when
// it was the current one; a directory or read-only file ends the program with 5.
#include "tape/current_tape.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_disk.h"
#include "state/server_state.h"
#include "tests/support/tap_builder.h"
#include "tests/support/tape_server.h"

namespace nibblewire::testing {
namespace {

using ::testing::ElementsAreArray;

bool Exists(DosDisk& disk, std::string_view name) {
  DosSearch search;
  return disk.FindFirst(name, kSearchEveryKind, search).has_value();
}

TEST(OpenTape, NamesTheCurrentTapeAndCreatesMissingFilesEmpty) {
  struct Case {
    std::string sent;
    std::string current;
  };
  const Case cases[] = {
      {"", "AUTO.TAP"},
      {"game", "GAME.TAP"},
      {"game.z80", "GAME.Z80"},   // a dot and three characters: kept, upper-cased
      {"Menu.sna", "MENU.SNA"},
      {"A.B", "A.B.TAP"},         // a one-letter extension is no extension here
      {"ab.cd", "AB.CD.TAP"},
      {"abc", "ABC.TAP"},
      {"x1.tap", "X1.TAP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    TapeServer server;
    server.Open(c.sent);
    EXPECT_EQ(server.CurrentName(), c.current);
    EXPECT_TRUE(Exists(server.disk, c.current));
    EXPECT_TRUE(server.state.CurrentTape.file.IsOpen());
    EXPECT_EQ(server.state.CurrentTape.file.Size(), 0);
  }
}

TEST(OpenTape, KeepsTheFirst255CharactersOfALongName) {
  TapeServer server;
  server.Open(std::string(300, 'q'));
  EXPECT_EQ(server.CurrentName(), std::string(255, 'Q'));  // no room is left for ".TAP"
}

TEST(OpenTape, ExistingImageIsOpenedAsItIs) {
  TapeServer server;
  const Bytes image = {0x03, 0x00, 0x05, 0x61, 0x64};  // N = 3, flag 5
  server.root.WriteFile("GAME.TAP", image);
  server.Open("GAME");
  EXPECT_THAT(server.Load(1), ElementsAreArray<std::uint8_t>({0x05, 0x61, 0x64}));
  EXPECT_THAT(server.HostFile("GAME.TAP"), ElementsAreArray(image));
}

TEST(OpenTape, ReopeningTheCurrentImageRestartsAtItsFirstBlock) {
  TapeServer server;
  server.root.WriteFile("GAME.TAP", Join({TapBlock(0x01, {0xA0}), TapBlock(0x02, {0xB0}), TapBlock(0x03, {})}));
  server.Open("game");
  EXPECT_EQ(server.Load(0).front(), 0x01);
  EXPECT_EQ(server.Load(0).front(), 0x02);
  server.Open("game");
  EXPECT_EQ(server.Load(0).front(), 0x01);
}

// E of the current image, in any spelling that reaches its file: the image
// is closed and erased, and the ScratchTape is current again, at its start,
// with what it held. Under another spelling too, so that no later save goes
// into a file that is gone from the disk: the save after it goes to the
// ScratchTape, where it can be found.
TEST(EraseTape, CurrentImageIsErasedAndTheScratchTapeIsCurrentAgain) {
  for (const std::string sent : {"game", "GaMe", "GAME", ".\\game"}) {
    SCOPED_TRACE(sent);
    TapeServer server;
    server.SaveBlock(0x00, {0x55});  // into the ScratchTape, which keeps it
    server.Open("game");
    server.SaveBlock(0xFF, {0x66});
    server.Erase(sent);
    EXPECT_FALSE(Exists(server.disk, "GAME.TAP"));
    EXPECT_EQ(server.CurrentName(), std::string(kScratchTapeName));
    EXPECT_EQ(server.state.CurrentTape.file.Position(), 0);
    server.SaveBlock(0x00, {0x77});
    EXPECT_THAT(server.HostFile("TEMP/UNKNOWN"),
                ElementsAreArray<std::uint8_t>({0x03, 0x00, 0x00, 0x55, 0x55, 0x03, 0x00, 0x00, 0x77, 0x77}));
  }
}

TEST(EraseTape, AnotherImageIsErasedAndTheCurrentTapeStays) {
  TapeServer server;
  server.root.WriteFile("OTHER.TAP", TapBlock(0x00, {}));
  server.root.WriteFile("GAME.TAP", TapBlock(0x09, {0x01}));
  server.Open("game");
  server.Erase("other");
  EXPECT_FALSE(Exists(server.disk, "OTHER.TAP"));
  EXPECT_EQ(server.CurrentName(), "GAME.TAP");
  EXPECT_THAT(server.Load(1), ElementsAreArray<std::uint8_t>({0x09, 0x01, 0x08}));
}

// A name ending in ".TZX", in any case, is erased as it stands, by the same
// steps; every other name still gets ".tap", so E reaches no snapshot.
TEST(EraseTape, TzxImageIsErasedByItsFullName) {
  struct Case {
    const char* sent;
    const char* open;  // the image current before E, or nothing
    bool erased;
    bool scratch_current_after;
  };
  const Case cases[] = {
      {"game.tzx", nullptr, true, false},
      {"GaMe.TzX", "game.tzx", true, true},
      {"game", "game.tzx", false, false},       // GAME.tap: there is none
      {"game.z80", nullptr, false, false},      // game.z80.tap
      {"game.tzx.tap", nullptr, false, false},  // the ".tap" rule, and no such file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    TapeServer server;
    server.root.WriteFile("GAME.TZX", {});
    server.root.WriteFile("GAME.Z80", {});
    if (c.open != nullptr) server.Open(c.open);
    const std::string current_before = server.CurrentName();
    server.Erase(c.sent);
    EXPECT_EQ(Exists(server.disk, "GAME.TZX"), !c.erased);
    EXPECT_TRUE(Exists(server.disk, "GAME.Z80"));
    EXPECT_EQ(server.CurrentName(), c.scratch_current_after ? std::string(kScratchTapeName) : current_before);
    EXPECT_TRUE(server.state.CurrentTape.file.IsOpen());
  }
}

// Names that find nothing: a missing image, the default of an empty name, and
// a name that already ends in ".tap" (the search is for NAME.tap.tap).
TEST(EraseTape, NameThatFindsNothingErasesNothing) {
  for (const std::string sent : {"missing", "", "game.tap"}) {
    SCOPED_TRACE(sent);
    TapeServer server;
    server.root.WriteFile("GAME.TAP", {0x02, 0x00, 0x00, 0x00});
    server.root.WriteFile("QJX.TAP", {0x02, 0x00, 0x00, 0x00});
    server.Open("game");
    server.Erase(sent);
    EXPECT_TRUE(Exists(server.disk, "GAME.TAP"));
    EXPECT_TRUE(Exists(server.disk, "QJX.TAP"));
    EXPECT_EQ(server.CurrentName(), "GAME.TAP");
    EXPECT_TRUE(server.state.CurrentTape.file.IsOpen());
  }
}

// Opening needs read and write access; erasing needs write access. Each
// refusal ends the program with 5 and leaves the entry as it was.
TEST(CurrentTapeRequests, DirectoryOrReadOnlyFileEndsTheProgramWithAccessDenied) {
  struct Case {
    const char* name;
    char letter;
    const char* sent;
    const char* entry;
    bool directory;
  };
  const Case cases[] = {
      {"O of a directory", 'O', "games", "GAMES.TAP", true},
      {"O of a read-only file", 'O', "locked", "LOCKED.TAP", false},
      {"E of a read-only file", 'E', "locked", "LOCKED.TAP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapeServer server;
    if (c.directory) {
      std::filesystem::create_directory(server.root / c.entry);
    } else {
      server.root.WriteFile(c.entry, {0x02, 0x00, 0x00, 0x00});
      std::filesystem::permissions(server.root / c.entry, std::filesystem::perms(0444));
    }
    EXPECT_EQ(FileErrorCodeOf([&] { c.letter == 'O' ? server.Open(c.sent) : server.Erase(c.sent); }), 5);
    EXPECT_TRUE(std::filesystem::exists(server.root / c.entry));
  }
}

// Names that are no plain names: paths above the root, another drive,
// wildcards, control bytes and a byte 0. Each either reaches a file inside
// the root or ends the program with its DOS number (3 for a path above the
// root); nothing outside the root appears and no other image is lost.
TEST(CurrentTapeRequests, NamesThatAreNoPlainNamesStayInsideTheRoot) {
  struct Case {
    std::string sent;
    int open_code;  // 0: any FileError will do
  };
  const Case cases[] = {
      {"..\\outside", 3}, {"../outside", 3}, {"x/../../up", 3}, {"c:\\..\\up", 3},
      {"d:game", 0},      {"*", 0},          {"a*b", 0},        {"?", 0},
      {"a\x01" "b", 0},  {"\x7f\xff", 0},   {std::string("gam\0e", 5), -1},  // the file services stop at 0: GAM
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    for (const char letter : {'O', 'E'}) {
      TapeServer server;
      server.root.WriteFile("OTHER.TAP", {0x02, 0x00, 0x00, 0x00});
      const int code = FileErrorCodeOf([&] { letter == 'O' ? server.Open(c.sent) : server.Erase(c.sent); });
      if (letter == 'O') {
        EXPECT_TRUE(c.open_code == 0 ? code > 0 : code == c.open_code) << "O ended with " << code;
      }
      std::vector<std::filesystem::path> outside;
      for (const auto& entry : std::filesystem::directory_iterator(server.root.path().parent_path())) {
        outside.push_back(entry.path().filename());
      }
      EXPECT_THAT(outside, ElementsAreArray({std::filesystem::path("root")}));
      EXPECT_TRUE(std::filesystem::exists(server.root / "OTHER.TAP"));
    }
  }
}

}  // namespace
}  // namespace nibblewire::testing
