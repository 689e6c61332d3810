// SPDX-License-Identifier: GPL-3.0-or-later
// Proves change, make and remove directory with the current-directory query:
// DOS names (aliases too) in the reported path, the error number of every
// refusal, and that no path, however it climbs, reaches outside the root.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dos/file_error.h"
#include "tests/dos/dos_disk_fixture.h"
#include "tests/support/tape_server.h"

namespace nibblewire {
namespace {

using testing::FileErrorCodeOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test gets a fresh disk, lays out host entries, sends DOS paths to the disk, then compares
// the reported directory, the error number or the host tree with what it expects. The current
// directory is state held by the disk, so calls within a test depend on their order: a relative
// path starts from where the last successful change left it. The parameterised tests run once per
// backend, while the kernel test uses real directories because it also writes beside the root.
class DosDirectoryTest : public testing::DosOverBackends {};
// The real kernel's tree around the root.
class DosDirectoryKernelTest : public ::testing::Test, public testing::DosDiskFixture {};

TEST_P(DosDirectoryTest, ChangeDirectoryMovesTheReportedPath) {
  Directory("tapes/My Games");
  struct Case {
    const char* path;
    const char* current;
  };
  // The rows share one disk and each starts where the previous one ended. The first ".." climbs
  // from TAPES\MYGAME~1 to TAPES, and "my games" resolves only because TAPES is current again by
  // then.
  const Case cases[] = {
      {"tapes", "TAPES"},
      {"mygame~1", "TAPES\\MYGAME~1"},  // by its alias
      {"..", "TAPES"},
      {"c:.\\", "TAPES"},               // drive C, its directory as it was
      {"C:", "TAPES"},
      {"my games", "TAPES\\MYGAME~1"},  // by its host name
      {"\\", ""},
      {"c:/tapes/./my games/..", "TAPES"},
      {"/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    disk.ChangeDirectory(c.path);
    // Drive 0 means the current drive and 3 means C, counting A as 1, so both must agree.
    EXPECT_EQ(disk.CurrentDirectory(0), c.current);
    EXPECT_EQ(disk.CurrentDirectory(3), c.current);
  }
  disk.ChangeDirectory("");  // an empty path changes nothing
  EXPECT_EQ(disk.CurrentDirectory(0), "");
  // A drive other than C gives no value at all, which differs from the empty string that stands
  // for the root.
  EXPECT_EQ(disk.CurrentDirectory(1), std::nullopt);
  EXPECT_EQ(disk.CurrentDirectory(4), std::nullopt);
}

TEST_P(DosDirectoryTest, MakeAndRemoveDirectoryOnTheHost) {
  disk.MakeDirectory("newdir");
  // A new directory is stored in upper case whatever case was sent, so the host is asked for that
  // spelling.
  EXPECT_TRUE(IsHostDirectory("NEWDIR"));
  disk.MakeDirectory("c:\\newdir\\inner");
  EXPECT_TRUE(IsHostDirectory("NEWDIR/INNER"));
  disk.MakeDirectory(std::string(127, 'x') + "yyy");  // 127 characters are used
  // The name sent has 130 characters; had the tail been kept, the host name would end in YYY and
  // this check would fail.
  EXPECT_TRUE(IsHostDirectory(std::string(127, 'X')));
  // The inner directory goes first, because a directory that still holds an entry is refused.
  disk.RemoveDirectory("NewDir\\Inner");
  disk.RemoveDirectory("newdir");
  EXPECT_FALSE(HostHas("NEWDIR"));
  disk.MakeDirectory("tapes");
  disk.ChangeDirectory("tapes");
  disk.MakeDirectory("sub");
  disk.RemoveDirectory("..\\tapes\\sub");  // relative to the current directory
  EXPECT_FALSE(HostHas("TAPES/SUB"));
}

TEST_P(DosDirectoryTest, RefusalsCarryTheirDosNumbers) {
  Directory("tapes/sub");
  Directory("full");
  File("full/game.tap");
  Directory("dotted");
  File("dotted/.keep");  // hidden, yet it keeps the directory from being empty
  // The inner directory must be made before the write bits are cleared; over POSIX an ordinary
  // user could not add it afterwards.
  Directory("frozen/inner");
  ReadOnly("frozen");
  File("plain.tap");
  // Two levels down, "..\..\.." is one climb too many, and \tapes becomes an ancestor of the
  // current directory.
  disk.ChangeDirectory("tapes\\sub");
  // The actions run later, in order, on the same disk, so a row that wrongly succeeded could
  // change what later rows see. \tapes and the root are not empty either, yet they must report
  // kCurrentDirectory rather than kAccessDenied.
  const testing::Refusal refusals[] = {
      {"CD missing", [&] { disk.ChangeDirectory("\\none"); }, kPathNotFound},
      {"CD to a file", [&] { disk.ChangeDirectory("\\plain.tap"); }, kPathNotFound},
      {"CD above the root", [&] { disk.ChangeDirectory("..\\..\\.."); }, kPathNotFound},
      {"CD on another drive", [&] { disk.ChangeDirectory("d:\\"); }, kInvalidDrive},
      {"MD on a directory", [&] { disk.MakeDirectory("\\FULL"); }, kAccessDenied},
      {"MD on a file", [&] { disk.MakeDirectory("\\plain.tap"); }, kAccessDenied},
      {"MD of the current directory", [&] { disk.MakeDirectory("."); }, kAccessDenied},
      {"MD in a missing directory", [&] { disk.MakeDirectory("\\none\\x"); }, kPathNotFound},
      {"MD with a wildcard", [&] { disk.MakeDirectory("\\x*"); }, kPathNotFound},
      {"MD in a read-only directory", [&] { disk.MakeDirectory("\\frozen\\x"); }, kAccessDenied},
      {"MD on another drive", [&] { disk.MakeDirectory("a:\\x"); }, kInvalidDrive},
      {"RD not empty", [&] { disk.RemoveDirectory("\\full"); }, kAccessDenied},
      {"RD holding a hidden file", [&] { disk.RemoveDirectory("\\dotted"); }, kAccessDenied},
      {"RD the current directory", [&] { disk.RemoveDirectory("."); }, kCurrentDirectory},
      {"RD it by its full path", [&] { disk.RemoveDirectory("c:\\tapes\\sub"); }, kCurrentDirectory},
      {"RD an ancestor", [&] { disk.RemoveDirectory("\\tapes"); }, kCurrentDirectory},
      {"RD the root", [&] { disk.RemoveDirectory("\\"); }, kCurrentDirectory},
      {"RD missing", [&] { disk.RemoveDirectory("\\none"); }, kPathNotFound},
      {"RD a file", [&] { disk.RemoveDirectory("\\plain.tap"); }, kPathNotFound},
      {"RD in a read-only directory", [&] { disk.RemoveDirectory("\\frozen\\inner"); }, kAccessDenied},
      {"RD on another drive", [&] { disk.RemoveDirectory("d:\\full"); }, kInvalidDrive},
  };
  ExpectRefusals(refusals);
  // The failed changes of directory must leave the old one in place.
  EXPECT_EQ(disk.CurrentDirectory(0), "TAPES\\SUB");
  EXPECT_TRUE(HostHas("full/game.tap"));
  EXPECT_TRUE(HostHas("dotted"));
  EXPECT_TRUE(HostHas("frozen/inner"));
}

// The root sits in a parent of its own holding outside.tap: every way of
// climbing out fails, and the parent keeps exactly what it held.
TEST_F(DosDirectoryKernelTest, NothingReachesOutsideTheRoot) {
  const std::filesystem::path parent = root.path().parent_path();
  // The temporary stream closes at the end of this statement, so the text is on disk before any
  // path is tried.
  std::ofstream(parent / "outside.tap") << "keep";
  File("inside.tap");
  Directory("games");
  // "..\root\inside.tap" names a file that is inside, yet it is refused because the path passes
  // above the root on its way.
  const char* paths[] = {
      "..\\outside.tap",       "\\..\\outside.tap",        "c:..\\outside.tap", "C:\\..\\outside.tap",
      "/../outside.tap",       "games\\..\\..\\outside.tap", "games/../../outside.tap",
      "..\\root\\inside.tap",  "d:..\\outside.tap",        "..\\*.*",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FileErrorCodeOf([&] { disk.Open(path, RecordSize::Byte); }), kPathNotFound);
    EXPECT_EQ(FileErrorCodeOf([&] { disk.Create(path, RecordSize::Byte); }), kPathNotFound);
    EXPECT_EQ(FileErrorCodeOf([&] { disk.Erase(path); }), kPathNotFound);
    // A search reports a bad path as no matches, not as an error.
    EXPECT_THAT(Find(path, kSearchEveryKind), IsEmpty());
  }
  EXPECT_EQ(FileErrorCodeOf([&] { disk.ChangeDirectory(".."); }), kPathNotFound);
  EXPECT_EQ(FileErrorCodeOf([&] { disk.ChangeDirectory("games\\..\\.."); }), kPathNotFound);
  EXPECT_EQ(FileErrorCodeOf([&] { disk.MakeDirectory("..\\evil"); }), kPathNotFound);
  // The climb is refused before the path can be recognised as the root, which would give
  // kCurrentDirectory.
  EXPECT_EQ(FileErrorCodeOf([&] { disk.RemoveDirectory("..\\root"); }), kPathNotFound);
  // A byte 0 ends the name before the climb.
  disk.Open(std::string("inside.tap\0\\..\\..\\outside.tap", 28), RecordSize::Byte).Close();

  std::vector<std::string> in_parent;
  for (const auto& entry : std::filesystem::directory_iterator(parent)) {
    in_parent.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before the whole list is
  // compared; a stray new entry would show up here.
  std::sort(in_parent.begin(), in_parent.end());
  EXPECT_THAT(in_parent, ElementsAre("outside.tap", "root"));
  std::ifstream outside(parent / "outside.tap");
  std::string text;
  outside >> text;
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(disk.CurrentDirectory(0), "");
}


// Without this the parameterised tests would have no backend to run on; BackendName supplies the
// suffix of each test's name.
INSTANTIATE_TEST_SUITE_P(Backends, DosDirectoryTest, ::testing::Values(testing::Backend::Posix, testing::Backend::Memory),
                         testing::BackendName);

}  // namespace
}  // namespace nibblewire
