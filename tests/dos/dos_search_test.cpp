// SPDX-License-Identifier: GPL-3.0-or-later
// Proves find first / find next on a host directory, over both backends: DOS names in ascending
// order, dot entries in subdirectories only, attributes 16, 32 and 33, the
// masks 63, 47 and 16, relative and absolute patterns, names without
// wildcards reaching what the file services reach, and everything the host
// must not show (dot-files, fifos, dangling links) left out.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "dos/dos_match.h"
#include "tests/dos/dos_disk_fixture.h"

namespace nibblewire {
namespace {

using Found = std::vector<std::pair<std::string, int>>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class DosSearchTest : public testing::DosOverBackends {
 protected:
  DosSearchTest() {
    File("zebra.tap");
    File("ALPHA.TAP");
    File("Manic Miner (1983).tap", {'M'});
    File("readme");
    File(".hidden.tap");
    File("locked.tap");
    ReadOnly("locked.tap");
    File("games/jetpac.tap");
    Directory("games/sub");
    Fifo("pipe.tap");
    Link("gone.tap", "nowhere");
    Link("link.tap", "ALPHA.TAP");  // counts as the file
  }
};

TEST_P(DosSearchTest, RootInDosNameOrderWithoutDotEntries) {
  EXPECT_THAT(Find("*.*", kSearchEveryKind),
              ElementsAre(Pair("ALPHA.TAP", 32), Pair("GAMES", 16), Pair("LINK.TAP", 32),
                          Pair("LOCKED.TAP", 33),  // owner-write clear: read-only, root or not
                          Pair("MANICM~1.TAP", 32), Pair("README", 32), Pair("ZEBRA.TAP", 32)));
}

TEST_P(DosSearchTest, MaskAdmitsDirectoriesOnlyWithSixteenAndFilesAlways) {
  const Found files = {{"ALPHA.TAP", 32}, {"LINK.TAP", 32}, {"LOCKED.TAP", 33}, {"MANICM~1.TAP", 32},
                       {"ZEBRA.TAP", 32}};
  EXPECT_EQ(Find("*.TAP", kSearchAllButDirectories), files);
  EXPECT_EQ(Find("*.TAP", kSearchDirectories), files);  // a search for directories returns files too
  EXPECT_THAT(Find("*", kSearchAllButDirectories), ElementsAre(Pair("README", 32)));
  EXPECT_THAT(Find("*", kSearchDirectories), ElementsAre(Pair("GAMES", 16), Pair("README", 32)));
}

TEST_P(DosSearchTest, SubdirectoryHasDotEntriesFirstMatchedLikeAnyName) {
  EXPECT_THAT(Find("games\\*.*", kSearchEveryKind),
              ElementsAre(Pair(".", 16), Pair("..", 16), Pair("JETPAC.TAP", 32), Pair("SUB", 16)));
  EXPECT_THAT(Find("games\\*.TAP", kSearchEveryKind), ElementsAre(Pair("JETPAC.TAP", 32)));
  EXPECT_THAT(Find("games\\*.*", kSearchAllButDirectories), ElementsAre(Pair("JETPAC.TAP", 32)));
  EXPECT_THAT(Find("c:\\games\\sub\\*.*", kSearchEveryKind), ElementsAre(Pair(".", 16), Pair("..", 16)));
}

TEST_P(DosSearchTest, PatternsCarryRelativeAndAbsolutePaths) {
  disk.ChangeDirectory("GAMES");
  EXPECT_THAT(Find(".\\*.TAP", kSearchEveryKind), ElementsAre(Pair("JETPAC.TAP", 32)));
  EXPECT_THAT(Find("..\\Z*.TAP", kSearchEveryKind), ElementsAre(Pair("ZEBRA.TAP", 32)));
  EXPECT_THAT(Find("\\Z*.TAP", kSearchEveryKind), ElementsAre(Pair("ZEBRA.TAP", 32)));
  EXPECT_THAT(Find("c:/games/j*.*", kSearchEveryKind), ElementsAre(Pair("JETPAC.TAP", 32)));
  EXPECT_THAT(Find("sub\\..\\J*", kSearchEveryKind), IsEmpty());  // J* has no extension
  EXPECT_THAT(Find("sub\\..\\J*.*", kSearchEveryKind), ElementsAre(Pair("JETPAC.TAP", 32)));
}

TEST_P(DosSearchTest, NamesWithoutWildcardsFindWhatTheFileServicesReach) {
  EXPECT_THAT(Find("c:\\games", kSearchEveryKind), ElementsAre(Pair("GAMES", 16)));
  EXPECT_THAT(Find("c:\\games", kSearchAllButDirectories), IsEmpty());
  EXPECT_THAT(Find("alpha.tap", kSearchEveryKind), ElementsAre(Pair("ALPHA.TAP", 32)));
  EXPECT_THAT(Find("manic miner (1983).tap", kSearchEveryKind), ElementsAre(Pair("MANICM~1.TAP", 32)));
  EXPECT_THAT(Find("Manicm~1.tap", kSearchEveryKind), ElementsAre(Pair("MANICM~1.TAP", 32)));
  disk.Create("a.b.tap", RecordSize::Byte).Close();  // a long name is found again by that name
  EXPECT_THAT(Find("A.B.TAP", kSearchEveryKind), ElementsAre(Pair("AB~1.TAP", 32)));
}

TEST_P(DosSearchTest, WhatCannotBeShownIsNeverFound) {
  const char* patterns[] = {
      ".hidden.tap", "*.hidden", "pipe.tap", "gone.tap",  // dot-files, a fifo, a dangling link
      "nothere\\*.*", "readme\\*.*", "games\\",           // a missing path, a file as directory, no name
      "d:\\*.*", "a:*.*", "",                             // other drives, nothing at all
      "..\\*.*", "\\.", "\\..",                           // above the root, dot entries of the root
      "*.T<P",
  };
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    EXPECT_THAT(Find(pattern, kSearchEveryKind), IsEmpty());
  }
}

TEST_P(DosSearchTest, FindNextAfterTheLastKeepsFindingNothing) {
  DosSearch search;
  ASSERT_TRUE(disk.FindFirst("readme", kSearchEveryKind, search));
  EXPECT_FALSE(disk.FindNext(search));
  EXPECT_FALSE(disk.FindNext(search));
}

// The startup search: a directory or a plain file named TEMP is found.
TEST_P(DosSearchTest, StartupSearchFindsTempOfEitherKind) {
  Directory("temp");
  EXPECT_THAT(Find("c:\\temp", kSearchEveryKind), ElementsAre(Pair("TEMP", 16)));
  RemoveHost("temp");
  File("Temp");
  EXPECT_THAT(Find("c:\\temp", kSearchEveryKind), ElementsAre(Pair("TEMP", 32)));
}

TEST_P(DosSearchTest, AliasesAreStableAndOpenTheLongNamedFile) {
  const Found first = Find("*.*", kSearchEveryKind);
  EXPECT_EQ(Find("*.*", kSearchEveryKind), first);
  DosFile file = disk.Open("MANICM~1.TAP", RecordSize::Byte);
  EXPECT_EQ(file.ReadByte(), 'M');
}

// A pattern with fixed first characters finds what a test of every name
// finds: the run of names that begin with them, its neighbours left out
// (names one character short, one past it, bytes above 'Z').
TEST_P(DosSearchTest, PatternsWithAFixedPrefixFindTheirWholeRun) {
  for (const char* name : {"gam.tap", "game", "game.tap", "game1.tap", "gamez.sna", "gamf.tap", "GAME\xE9.TAP",
                           "game~1.tap", "Game of Life.tap"}) {
    File(name);
  }
  const Found every = Find("*.*", kSearchEveryKind);
  for (const char* pattern : {"GAME*.*", "GAME?.TAP", "GAME", "GAME.*", "G*.TAP", "GAM.TAP", "GAMEZ.*", "GAMF*",
                              "GAME\xE9.*", "GAMEO?~1.TAP", "ZZ*.*", "A*.*"}) {
    Found expected;
    const std::optional<PaddedName> padded = PatternOfSearch(pattern);
    ASSERT_TRUE(padded) << pattern;
    for (const auto& entry : every) {
      if (MatchesPattern(*padded, entry.first)) expected.push_back(entry);
    }
    EXPECT_EQ(Find(pattern, kSearchEveryKind), expected) << pattern;
  }
  EXPECT_THAT(Find("GAME?.TAP", kSearchEveryKind),
              ElementsAre(Pair("GAME.TAP", 32), Pair("GAME1.TAP", 32), Pair("GAME\xE9.TAP", 32)));
}

INSTANTIATE_TEST_SUITE_P(Backends, DosSearchTest, ::testing::Values(testing::Backend::Posix, testing::Backend::Memory),
                         testing::BackendName);

}  // namespace
}  // namespace nibblewire
