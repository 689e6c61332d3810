// SPDX-License-Identifier: GPL-3.0-or-later
// Proves that a directory read once is kept only while it stays as it was:
// entries added, removed or renamed from outside, a directory replaced by a
// file of the same name, a case clash that goes away and permissions changed
// from outside all show on the very next request, over both backends (on
// the real kernel within the same tick of its clock); and that requests on
// an unchanged directory do not read it again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "dos/directory_index.h"
#include "dos/dos_names.h"
#include "dos/file_error.h"
#include "host/posix_file_system.h"
#include "tests/dos/dos_disk_fixture.h"
#include "tests/support/temp_root.h"

namespace nibblewire::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class DirectoryIndexTest : public DosOverBackends {};

TEST_P(DirectoryIndexTest, OutsideChangesShowOnTheNextRequest) {
  File("ALPHA.TAP");
  File("Manic Miner.tap");
  ASSERT_THAT(Find("*.*", kSearchEveryKind), ElementsAre(Pair("ALPHA.TAP", 32), Pair("MANICM~1.TAP", 32)));
  File("BRAVO.TAP");  // added
  RemoveHost("ALPHA.TAP");
  EXPECT_THAT(Find("*.*", kSearchEveryKind), ElementsAre(Pair("BRAVO.TAP", 32), Pair("MANICM~1.TAP", 32)));
  EXPECT_EQ(FileErrorCodeOf([&] { disk.Open("ALPHA.TAP", RecordSize::Byte); }), kFileNotFound);
  // Renamed: a name that sorts first now takes ~1.
  RemoveHost("Manic Miner.tap");
  File("Manic Miner 2.tap");
  File("Manic Miner 3.tap");
  EXPECT_THAT(Find("MANICM~?.TAP", kSearchEveryKind), ElementsAre(Pair("MANICM~1.TAP", 32), Pair("MANICM~2.TAP", 32)));
  disk.Erase("MANICM~1.TAP");
  EXPECT_FALSE(HostHas("Manic Miner 2.tap"));
  EXPECT_THAT(Find("MANICM~?.TAP", kSearchEveryKind), ElementsAre(Pair("MANICM~1.TAP", 32)));
}

TEST_P(DirectoryIndexTest, ADirectoryReplacedByAFileIsNoDirectoryOnTheNextRequest) {
  File("GAMES/JETPAC.TAP");
  disk.ChangeDirectory("GAMES");
  disk.ChangeDirectory("..");
  RemoveHost("GAMES");
  File("GAMES", {1});
  EXPECT_EQ(FileErrorCodeOf([&] { disk.ChangeDirectory("GAMES"); }), kPathNotFound);
  EXPECT_EQ(FileErrorCodeOf([&] { disk.Open("GAMES\\JETPAC.TAP", RecordSize::Byte); }), kPathNotFound);
  EXPECT_THAT(Find("GAMES", kSearchEveryKind), ElementsAre(Pair("GAMES", 32)));
  RemoveHost("GAMES");
  Directory("GAMES");
  disk.ChangeDirectory("GAMES");
  EXPECT_THAT(Find("*.*", kSearchAllButDirectories), IsEmpty());
}

TEST_P(DirectoryIndexTest, ACaseClashThatGoesAwayGivesTheNameBack) {
  File("GAME.TAP", {1});
  File("game.tap", {2});
  ASSERT_THAT(Find("*.*", kSearchEveryKind), ElementsAre(Pair("GAME.TAP", 32), Pair("GAME~1.TAP", 32)));
  RemoveHost("GAME.TAP");
  EXPECT_THAT(Find("*.*", kSearchEveryKind), ElementsAre(Pair("GAME.TAP", 32)));
  EXPECT_EQ(disk.Open("GAME.TAP", RecordSize::Byte).ReadByte(), 2);
}

TEST_P(DirectoryIndexTest, PermissionsChangedFromOutsideCountAtOnce) {
  File("GAME.TAP");
  ASSERT_THAT(Find("GAME.TAP", kSearchEveryKind), ElementsAre(Pair("GAME.TAP", 32)));
  ReadOnly("GAME.TAP");
  EXPECT_THAT(Find("GAME.TAP", kSearchEveryKind), ElementsAre(Pair("GAME.TAP", 33)));
  EXPECT_EQ(FileErrorCodeOf([&] { disk.Open("GAME.TAP", RecordSize::Byte); }), kAccessDenied);
  EXPECT_EQ(FileErrorCodeOf([&] { disk.Erase("GAME.TAP"); }), kAccessDenied);
}

// Files and directories the server makes or removes change the kept
// listing in place where no other name moves, and every name stays as a
// fresh read of the folder gives it: aliases that would move and names
// that a clash or an alias would take over are read anew.
TEST_P(DirectoryIndexTest, TheServersOwnChangesLeaveEveryNameAsAFreshReadGivesIt) {
  File("Manic Miner.tap");
  File("manic miner 2.tap");
  File("GAME.TAP");
  File("game.tap");
  File("GAME~1.TAP");
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"a new name", [&] { disk.Create("NEW.TAP", RecordSize::Byte).Close(); }},
      {"a new name of an alias's form", [&] { disk.Create("MANICM~3.TAP", RecordSize::Byte).Close(); }},
      {"a new directory", [&] { disk.MakeDirectory("SUB"); }},
      {"a kept name an alias could take", [&] { disk.Erase("GAME~1.TAP"); }},
      {"a kept name a clash takes over", [&] { disk.Erase("GAME.TAP"); }},
      {"an alias", [&] { disk.Erase("MANICM~1.TAP"); }},
      {"a directory", [&] { disk.RemoveDirectory("SUB"); }},
      {"a plain name", [&] { disk.Erase("NEW.TAP"); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    disk.BeginRequest();
    Find("*.*", kSearchEveryKind);
    step.change();
    DosDisk fresh(host());
    DosSearch search;
    std::vector<std::pair<std::string, int>> expected;
    for (auto entry = fresh.FindFirst("*.*", kSearchEveryKind, search); entry; entry = fresh.FindNext(search)) {
      expected.emplace_back(entry->name, entry->attribute);
    }
    EXPECT_EQ(Find("*.*", kSearchEveryKind), expected);
  }
}

// A folder of thousands of names, many sharing their first 8 and 16 bytes,
// some in case only, some with bytes above 127: searches hand out the DOS
// names in byte order, each DOS name opens its own file, and a long name
// sent in any case reaches the first of its spellings in byte order. Enough
// names that the sort and the hash of upper-cased names work in pieces.
TEST(DirectoryIndexLargeFolder, NamesOrderAndLookUpsAgreeWithTheRuleForThousands) {
  DosDiskFixture fixture(Backend::Memory);
  std::mt19937 random(23);
  const std::vector<std::string> pieces = {"ZX Spectrum - ", "zx spectrum - ", "Game ",        "GAME",   "game", "a",
                                           "\xC3\xA9",       "Manic Miner ",   "MANIC MINER ", "(1983)", "x",    "~1"};
  const std::vector<std::string> extensions = {".tap", ".TAP", ".z80", "", ".tzx"};
  std::set<std::string> chosen;
  while (chosen.size() < 12000) {
    std::string name;
    for (int parts = 1 + static_cast<int>(random() % 3); parts > 0; --parts) name += pieces[random() % pieces.size()];
    name += std::to_string(random() % 500) + extensions[random() % extensions.size()];
    chosen.insert(name);
  }
  const std::vector<std::string> host_names(chosen.begin(), chosen.end());
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    fixture.File(host_names[i], {static_cast<unsigned char>(i & 0xFF), static_cast<unsigned char>(i >> 8)});
  }
  const std::vector<std::string> dos_names = AssignDosNames(host_names);
  std::vector<std::pair<std::string, std::size_t>> by_dos_name;
  for (std::size_t i = 0; i < dos_names.size(); ++i) by_dos_name.emplace_back(dos_names[i], i);
  std::sort(by_dos_name.begin(), by_dos_name.end());

  std::vector<std::string> expected;
  for (const auto& [dos_name, index] : by_dos_name) expected.push_back(dos_name);
  std::vector<std::string> found;
  for (const auto& [name, attribute] : fixture.Find("*.*", kSearchEveryKind)) found.push_back(name);
  EXPECT_EQ(found, expected);

  auto index_opened_by = [&](const std::string& sent) {
    DosFile file = fixture.disk.Open(sent, RecordSize::Byte);
    const std::size_t low = file.ReadByte();
    return low + 256 * std::size_t{file.ReadByte()};
  };
  std::map<std::string, std::size_t> first_spelling;  // upper-cased host name: the first in byte order
  for (std::size_t i = 0; i < host_names.size(); ++i) first_spelling.try_emplace(UpperCaseAscii(host_names[i]), i);
  for (std::size_t i = 0; i < host_names.size(); i += 7) {
    SCOPED_TRACE(host_names[i]);
    EXPECT_EQ(index_opened_by(dos_names[i]), i);
    if (host_names[i].size() > 12) {
      EXPECT_EQ(index_opened_by(host_names[i]), first_spelling.at(UpperCaseAscii(host_names[i])));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DirectoryIndexTest,
                         ::testing::Values(Backend::Posix, Backend::Memory), BackendName);

// Searches, opens and CD on an unchanged folder read it once; one change
// from outside makes the next request read it once more.
TEST(DirectoryIndexReads, AnUnchangedDirectoryIsReadOnce) {
  DosDiskFixture fixture(Backend::Memory);
  for (int i = 0; i < 50; ++i) fixture.File("Game number " + std::to_string(i) + ".tap");
  fixture.Directory("SUB");
  auto listings = [&] {
    const auto& log = fixture.memory.log();
    return std::count_if(log.begin(), log.end(), [](const auto& access) { return access.operation == "list"; });
  };
  for (int round = 0; round < 3; ++round) {
    fixture.Find("*.*", kSearchEveryKind);
    fixture.disk.Open("GAMENU~1.TAP", RecordSize::Byte).Close();
    fixture.disk.ChangeDirectory("SUB");
    fixture.Find("*.*", kSearchEveryKind);
    fixture.disk.ChangeDirectory("..");
  }
  EXPECT_EQ(listings(), 2) << "the root once and SUB once";
  fixture.File("NEW.TAP");
  fixture.memory.ClearLog();
  fixture.Find("*.*", kSearchEveryKind);
  fixture.Find("*.*", kSearchEveryKind);
  EXPECT_EQ(listings(), 1);
}

// Within one tick of the host's clock a change leaves the directory's stamp
// as it was: a directory read then is read again at the next request, and
// kept only once a read finds its stamp settled.
TEST(DirectoryIndexReads, ADirectoryReadWithinATickIsReadAgain) {
  DosDiskFixture fixture(Backend::Memory);
  fixture.File("ALPHA.TAP");
  fixture.memory.StopClock(true);
  ASSERT_THAT(fixture.Find("*.*", kSearchEveryKind), ElementsAre(Pair("ALPHA.TAP", 32)));
  fixture.File("BRAVO.TAP");
  EXPECT_THAT(fixture.Find("*.*", kSearchEveryKind), ElementsAre(Pair("ALPHA.TAP", 32), Pair("BRAVO.TAP", 32)));
  fixture.memory.StopClock(false);
  fixture.Find("*.*", kSearchEveryKind);
  fixture.memory.ClearLog();
  fixture.Find("*.*", kSearchEveryKind);
  EXPECT_EQ(std::count_if(fixture.memory.log().begin(), fixture.memory.log().end(),
                          [](const auto& access) { return access.operation == "list"; }),
            0);
}

// Within a request the folder is read once even while its stamp has not
// settled, and the server's own new file needs no read at all; the next
// request reads an unsettled folder again, and so sees what changed from
// outside in the same tick.
TEST(DirectoryIndexReads, ARequestReadsAFolderOnceAndItsOwnChangesNotAtAll) {
  DosDiskFixture fixture(Backend::Memory);
  for (int i = 0; i < 50; ++i) fixture.File("Game number " + std::to_string(i) + ".tap");
  auto listings = [&] {
    const auto& log = fixture.memory.log();
    return std::count_if(log.begin(), log.end(), [](const auto& access) { return access.operation == "list"; });
  };
  fixture.memory.StopClock(true);
  fixture.disk.BeginRequest();
  EXPECT_FALSE(fixture.disk.Finds("NEW.TAP", kSearchEveryKind));
  fixture.disk.Create("NEW.TAP", RecordSize::Byte).Close();
  fixture.disk.Open("NEW.TAP", RecordSize::Byte).Close();
  fixture.Find("*.*", kSearchEveryKind);
  EXPECT_EQ(listings(), 1) << "the first search alone";
  fixture.File("OUTSIDE.TAP");  // in the same tick: the stamp stays as it was
  fixture.memory.ClearLog();
  fixture.disk.BeginRequest();
  EXPECT_TRUE(fixture.disk.Finds("OUTSIDE.TAP", kSearchEveryKind));
  EXPECT_TRUE(fixture.disk.Finds("NEW.TAP", kSearchEveryKind));
  EXPECT_EQ(listings(), 1);
}

// A large folder changed from outside just before a request is read once
// for it, after its change has settled, and that read serves the requests
// after it with one status call each.
TEST(DirectoryIndexReads, ALargeFolderChangedFromOutsideIsReadOnceMore) {
  TempRoot root;
  for (int i = 0; i < 4; ++i) root.WriteFile("GAME" + std::to_string(i) + ".TAP", {});
  PosixFileSystem posix(root.path());
  DirectoryIndex index(posix, /*wait_from=*/4);  // four entries count as large here
  index.BeginRequest();
  ASSERT_TRUE(index.Listing("").ok());
  root.WriteFile("OUTSIDE.TAP", {});
  index.BeginRequest();
  const auto changed = index.Listing("");
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(changed.value()->entries().size(), 5u);
  if (changed.value()->stamp().change_time % 1'000'000'000 == 0) GTEST_SKIP() << "a file system of whole seconds";
  EXPECT_TRUE(changed.value()->stamp().settled);
  index.BeginRequest();
  EXPECT_EQ(index.Listing("").value(), changed.value()) << "kept, not read again";
}

}  // namespace
}  // namespace nibblewire::testing
