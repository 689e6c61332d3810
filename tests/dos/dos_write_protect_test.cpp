// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the disk of a folder the server may not write: once write-protected
// it still lists, searches, changes directory and reads existing files (even
// ones the server could not write), while create, erase, rename, make and
// remove directory and every write end with 150 as on a write-protected
// floppy, an erase of a missing name still with 2; and rename (56h), which
// keeps the scratch tape: it never replaces an entry and takes names longer
// than 8.3.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "dos/file_error.h"
#include "tests/dos/dos_disk_fixture.h"
#include "tests/support/tape_server.h"

namespace nibblewire {
namespace {

using testing::FileErrorCodeOf;
using testing::Refusal;

class DosWriteProtectTest : public testing::DosOverBackends {};

TEST_P(DosWriteProtectTest, ReadsAsBeforeAndRefusesEveryWriteWith150) {
  File("GAME.TAP", {2, 0, 0xFF, 0xFF});
  File("LOCKED.TAP", {7});
  ReadOnly("LOCKED.TAP");
  Directory("TAPES");
  disk.WriteProtect();
  EXPECT_TRUE(disk.WriteProtected());

  DosFile game = disk.Open("game.tap", RecordSize::Byte);
  EXPECT_EQ(game.Size(), 4);
  EXPECT_EQ(game.ReadByte(), 2);
  EXPECT_EQ(disk.Open("LOCKED.TAP", RecordSize::Byte).ReadByte(), 7);  // opened for reading alone
  disk.ChangeDirectory("TAPES");
  disk.ChangeDirectory("..");
  EXPECT_TRUE(disk.Finds("*.TAP", kSearchEveryKind));

  const Refusal refusals[] = {
      {"a write to an open image", [&] { game.WriteByte(1); }, kWriteProtected},
      {"a bulk write", [&] { disk.Open("GAME.TAP", RecordSize::Block).Write(std::vector<std::uint8_t>(128)); },
       kWriteProtected},
      {"create a new image", [&] { disk.Create("NEW.TAP", RecordSize::Byte); }, kWriteProtected},
      {"create over an image", [&] { disk.Create("GAME.TAP", RecordSize::Byte); }, kWriteProtected},
      {"erase an image", [&] { disk.Erase("GAME.TAP"); }, kWriteProtected},
      {"erase a missing name", [&] { disk.Erase("NONE.TAP"); }, kFileNotFound},
      {"rename", [&] { disk.Rename("GAME.TAP", "OTHER.TAP"); }, kWriteProtected},
      {"make a directory", [&] { disk.MakeDirectory("NEW"); }, kWriteProtected},
      {"remove a directory", [&] { disk.RemoveDirectory("TAPES"); }, kWriteProtected},
      {"open a missing name", [&] { disk.Open("NONE.TAP", RecordSize::Byte); }, kFileNotFound},
      {"open a directory", [&] { disk.Open("TAPES", RecordSize::Byte); }, kAccessDenied},
  };
  testing::ExpectRefusals(refusals);
  EXPECT_EQ(HostBytes("GAME.TAP"), (std::vector<unsigned char>{2, 0, 0xFF, 0xFF}));
  EXPECT_FALSE(HostHas("NEW.TAP"));
}

TEST_P(DosWriteProtectTest, MayWriteInFollowsTheReadOnlyRule) {
  Directory("TEMP");
  Directory("LOCKED");
  ReadOnly("LOCKED");
  File("PLAIN", {1});
  EXPECT_TRUE(disk.MayWriteIn("c:\\"));
  EXPECT_TRUE(disk.MayWriteIn("c:\\temp"));
  EXPECT_FALSE(disk.MayWriteIn("LOCKED"));
  EXPECT_FALSE(disk.MayWriteIn("PLAIN"));    // a file is no directory
  EXPECT_FALSE(disk.MayWriteIn("MISSING"));
  ReadOnly("");
  EXPECT_FALSE(disk.MayWriteIn("c:\\"));
}

TEST_P(DosWriteProtectTest, RenameGivesANewNameAndNeverReplacesOne) {
  Directory("TEMP");
  File("TEMP/UNKNOWN", {1, 2, 3});
  File("TEMP/SAVED-1.TAP", {9});
  EXPECT_EQ(FileErrorCodeOf([&] { disk.Rename("c:\\temp\\unknown", "c:\\temp\\SAVED-1.TAP"); }), kAccessDenied);
  EXPECT_EQ(FileErrorCodeOf([&] { disk.Rename("c:\\temp\\none", "c:\\temp\\SAVED-2.TAP"); }), kFileNotFound);
  disk.Rename("c:\\temp\\unknown", "c:\\temp\\SAVED-100.TAP");  // no 8.3 name: kept as the host's own
  EXPECT_FALSE(HostHas("TEMP/UNKNOWN"));
  EXPECT_EQ(HostBytes("TEMP/SAVED-100.TAP"), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(HostBytes("TEMP/SAVED-1.TAP"), (std::vector<unsigned char>{9}));
  EXPECT_TRUE(disk.Finds("c:\\temp\\SAVED-100.TAP", kSearchEveryKind));
}

INSTANTIATE_TEST_SUITE_P(Backends, DosWriteProtectTest,
                         ::testing::Values(testing::Backend::Posix, testing::Backend::Memory),
                         testing::BackendName);

}  // namespace
}  // namespace nibblewire
