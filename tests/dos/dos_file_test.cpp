// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the file services: two handles on one file see each other's writes
// at once; 128-byte records are read several at a time; a short read fails
// with 100 and leaves the position after the whole records read; a full disk
// fails with 101 and keeps what was written; a closed file fails with 103;
// too many open files with 4; and create, open and erase refuse what DOS
// refuses (2, 3, 5), read-only files by the owner-write bit for every user.
#include <sys/resource.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "dos/file_error.h"
#include "tests/dos/dos_disk_fixture.h"
#include "tests/support/tape_server.h"

namespace nibblewire {
namespace {

using testing::FileErrorCodeOf;
using ::testing::ElementsAre;
using ::testing::Each;

class DosFileTest : public testing::DosOverBackends {};
// Process limits of the real kernel stand in for a full disk and for the
// end of the descriptors.
class DosFileKernelTest : public ::testing::Test, public testing::DosDiskFixture {};

std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

TEST_P(DosFileTest, TwoHandlesSeeEachOthersWritesAtOnce) {
  DosFile bytes = disk.Create("shared.tap", RecordSize::Byte);
  DosFile records = disk.Open("SHARED.TAP", RecordSize::Block);
  const std::vector<std::uint8_t> block = Bytes(128, 0);
  records.Write(block);
  EXPECT_EQ(bytes.Size(), 128);
  bytes.Seek(127);
  EXPECT_EQ(bytes.ReadByte(), 127);
  bytes.WriteByte(0xAA);  // byte 128 opens a second, partial record
  EXPECT_EQ(records.Size(), 1);
  bytes.Seek(0);
  bytes.WriteByte(0x55);
  std::vector<std::uint8_t> back(128);
  records.Seek(0);
  records.Read(back);
  EXPECT_EQ(back[0], 0x55);
  EXPECT_EQ(back[127], 127);
}

TEST_P(DosFileTest, RecordReadsAndShortReads) {
  File("data.bin", Bytes(300, 1));  // two whole records and 44 bytes
  DosFile records = disk.Open("data.bin", RecordSize::Block);
  EXPECT_EQ(records.Size(), 2);
  std::vector<std::uint8_t> two(256);
  records.Read(two);  // both records in one call
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[255], 0);  // byte 255 holds 1 + 255, wrapped
  EXPECT_EQ(records.Position(), 2);
  std::vector<std::uint8_t> one(128);
  EXPECT_EQ(FileErrorCodeOf([&] { records.Read(one); }), kShortRead);
  EXPECT_EQ(records.Position(), 2);  // the 44 bytes make no whole record

  records.Seek(1);
  std::vector<std::uint8_t> three(384);
  EXPECT_EQ(FileErrorCodeOf([&] { records.Read(three); }), kShortRead);
  EXPECT_EQ(records.Position(), 2);  // after the one whole record that came

  DosFile bytes = disk.Open("data.bin", RecordSize::Byte);
  EXPECT_EQ(bytes.Size(), 300);
  bytes.Seek(299);
  EXPECT_EQ(bytes.ReadByte(), 44);  // 1 + 299, wrapped
  EXPECT_EQ(FileErrorCodeOf([&] { bytes.ReadByte(); }), kShortRead);
  EXPECT_EQ(bytes.Position(), 300);
  bytes.Seek(400);  // past the end: reading fails, writing grows the file
  EXPECT_EQ(FileErrorCodeOf([&] { bytes.ReadByte(); }), kShortRead);
  bytes.WriteByte(9);
  EXPECT_EQ(bytes.Size(), 401);
}

TEST_P(DosFileTest, ClosedFileFailsWith103) {
  DosFile never_opened;
  DosFile closed = disk.Create("x.tap", RecordSize::Byte);
  closed.Close();
  std::vector<std::uint8_t> record(1);
  for (DosFile* file : {&never_opened, &closed}) {
    EXPECT_EQ(FileErrorCodeOf([&] { file->Close(); }), kFileNotOpen);
    EXPECT_EQ(FileErrorCodeOf([&] { file->Read(record); }), kFileNotOpen);
    EXPECT_EQ(FileErrorCodeOf([&] { file->ReadByte(); }), kFileNotOpen);
    EXPECT_EQ(FileErrorCodeOf([&] { file->Write(record); }), kFileNotOpen);
    EXPECT_EQ(FileErrorCodeOf([&] { file->WriteByte(0); }), kFileNotOpen);
    EXPECT_EQ(FileErrorCodeOf([&] { file->Seek(0); }), kFileNotOpen);
    EXPECT_EQ(FileErrorCodeOf([&] { file->Position(); }), kFileNotOpen);
    EXPECT_EQ(FileErrorCodeOf([&] { file->Size(); }), kFileNotOpen);
  }
}

TEST_P(DosFileTest, CreateEmptiesOrMakesTheFileUnderItsUpperCaseName) {
  File("game.tap", {1, 2, 3});
  DosFile existing = disk.Create("GAME.TAP", RecordSize::Byte);  // reaches the lower-case host file
  EXPECT_EQ(existing.Size(), 0);
  EXPECT_FALSE(HostHas("GAME.TAP"));
  disk.Create("new.tap", RecordSize::Byte).Close();
  EXPECT_TRUE(HostHas("NEW.TAP"));
  disk.Create("my game.tap", RecordSize::Byte).Close();  // a long name, kept whole
  EXPECT_TRUE(HostHas("MY GAME.TAP"));
  disk.Open("My Game.Tap", RecordSize::Byte).Close();
  disk.Create(std::string(79, 'a') + ".tap", RecordSize::Byte).Close();  // 79 characters are used
  EXPECT_TRUE(HostHas(std::string(79, 'A')));
}

TEST_P(DosFileTest, RefusalsCarryTheirDosNumbers) {
  File("locked.tap", {7});
  ReadOnly("locked.tap");
  File("frozen/inside.tap");
  ReadOnly("frozen");
  Directory("games");
  Fifo("pipe.tap");
  const testing::Refusal refusals[] = {
      {"open missing", [&] { disk.Open("none.tap", RecordSize::Byte); }, kFileNotFound},
      {"open in a missing directory", [&] { disk.Open("none\\x.tap", RecordSize::Byte); }, kPathNotFound},
      {"open through a file", [&] { disk.Open("locked.tap\\x.tap", RecordSize::Byte); }, kPathNotFound},
      {"open on another drive", [&] { disk.Open("d:x.tap", RecordSize::Byte); }, kPathNotFound},
      {"open a directory", [&] { disk.Open("games", RecordSize::Byte); }, kAccessDenied},
      {"open a read-only file", [&] { disk.Open("locked.tap", RecordSize::Byte); }, kAccessDenied},
      {"open a fifo", [&] { disk.Open("pipe.tap", RecordSize::Byte); }, kAccessDenied},
      {"open a hidden name", [&] { disk.Open(".x", RecordSize::Byte); }, kFileNotFound},
      {"create with a wildcard", [&] { disk.Create("g*.tap", RecordSize::Byte); }, kPathNotFound},
      {"create with a refused character", [&] { disk.Create("a<b.tap", RecordSize::Byte); }, kPathNotFound},
      {"create over a read-only file", [&] { disk.Create("LOCKED.TAP", RecordSize::Byte); }, kAccessDenied},
      {"create over a directory", [&] { disk.Create("games", RecordSize::Byte); }, kAccessDenied},
      {"create over a fifo", [&] { disk.Create("pipe.tap", RecordSize::Byte); }, kAccessDenied},
      {"create in a read-only directory", [&] { disk.Create("frozen\\new.tap", RecordSize::Byte); },
       kAccessDenied},
      {"create in a missing directory", [&] { disk.Create("none\\x.tap", RecordSize::Byte); }, kPathNotFound},
      {"erase missing", [&] { disk.Erase("none.tap"); }, kFileNotFound},
      {"erase a read-only file", [&] { disk.Erase("locked.tap"); }, kAccessDenied},
      {"erase a directory", [&] { disk.Erase("games"); }, kAccessDenied},
      {"erase in a read-only directory", [&] { disk.Erase("frozen\\inside.tap"); }, kAccessDenied},
      {"erase the current directory", [&] { disk.Erase("games\\.."); }, kAccessDenied},
  };
  ExpectRefusals(refusals);
  EXPECT_THAT(HostBytes("locked.tap"), ElementsAre(7));
  EXPECT_TRUE(HostHas("frozen/inside.tap"));
  EXPECT_FALSE(HostHas("frozen/NEW.TAP"));
}

TEST_P(DosFileTest, EraseReachesTheFileWithoutRegardToCase) {
  File("game.tap");
  disk.Erase("Game.Tap");
  EXPECT_FALSE(HostHas("game.tap"));
}

// Long host names that differ in case only: the one first in byte order is
// reached by the name sent in full, the other by its alias.
TEST_P(DosFileTest, ALongNameSentInFullReachesTheFirstOfItsCaseClash) {
  File("game one.tap", {2});
  File("Game One.tap", {1});
  EXPECT_EQ(disk.Open("GAME ONE.TAP", RecordSize::Byte).ReadByte(), 1);
  EXPECT_EQ(disk.Open("game one.tap", RecordSize::Byte).ReadByte(), 1);
  EXPECT_EQ(disk.Open("GAMEON~2.TAP", RecordSize::Byte).ReadByte(), 2);
}

// A host name sent in full reaches its file whatever characters it holds;
// only the path separators and the wildcards keep their meaning. An alias
// holds no byte outside printable ASCII, so it can be sent back as listed.
TEST_P(DosFileTest, HostNamesDosRefusesAreReachedInFull) {
  for (const char* name : {"x+y=z.tap", "[brackets].tap", "semi;colon.tap", "a,b<c>.tap", "set [1]/in;side.tap"}) {
    File(name, {9});
  }
  File("\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9.tap", {8});
  for (const char* sent : {"x+y=z.tap", "[BRACKETS].TAP", "semi;colon.tap", "a,b<c>.tap", "set [1]\\in;side.tap",
                           "__N__C~1.TAP"}) {
    SCOPED_TRACE(sent);
    EXPECT_TRUE(disk.Finds(sent, kSearchEveryKind));
    DosFile file = disk.Open(sent, RecordSize::Byte);
    EXPECT_GE(file.ReadByte(), 8);
  }
  EXPECT_EQ(testing::FileErrorCodeOf([&] { disk.Open("x+y=*.tap", RecordSize::Byte); }), kFileNotFound);
  disk.Erase("X+Y=Z.TAP");
  EXPECT_FALSE(HostHas("x+y=z.tap"));
  EXPECT_EQ(testing::FileErrorCodeOf([&] { disk.Create("x+y=z.tap", RecordSize::Byte); }), kPathNotFound)
      << "a new file keeps to the names DOS allows";
}

// A file size limit stands in for a full disk: the host takes part of the
// write, then refuses the rest.
TEST_F(DosFileKernelTest, FullDiskFailsWith101AndKeepsWhatWasWritten) {
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  DosFile records = disk.Create("full.tap", RecordSize::Block);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int code = FileErrorCodeOf([&] { records.Write(std::vector<std::uint8_t>(1024, 0xEE)); });
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(code, kShortWrite);
  EXPECT_EQ(records.Position(), 7);  // past the 7 whole records that went in
  EXPECT_EQ(std::filesystem::file_size(root / "FULL.TAP"), 1000u);
  EXPECT_THAT(root.ReadFile("FULL.TAP"), Each(0xEE));
}

TEST_F(DosFileKernelTest, TooManyOpenFilesFailsWith4) {
  File("many.tap");
  // A FileError met before the limit: UBSan's check of the error's type
  // needs descriptors of its own the first time it meets the type, and once
  // the limit is reached there are none.
  EXPECT_EQ(FileErrorCodeOf([&] { disk.Open("missing.tap", RecordSize::Byte); }), kFileNotFound);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
  std::vector<DosFile> files;
  int code = -1;
  while (code == -1 && files.size() < 64) {
    code = FileErrorCodeOf([&] { files.push_back(disk.Open("many.tap", RecordSize::Byte)); });
  }
  files.clear();
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(code, kTooManyOpenFiles);
}

// The in-memory backend's limits: a file that takes 1000 bytes and no more,
// and handles that run out.
TEST(DosFileMemory, FullDiskAndNoMoreHandles) {
  testing::DosDiskFixture fixture(testing::Backend::Memory);
  fixture.memory.LimitFileSize(1000);
  DosFile records = fixture.disk.Create("full.tap", RecordSize::Block);
  EXPECT_EQ(FileErrorCodeOf([&] { records.Write(std::vector<std::uint8_t>(1024, 0xEE)); }), kShortWrite);
  EXPECT_EQ(records.Position(), 7);  // past the 7 whole records that went in
  EXPECT_THAT(fixture.memory.Bytes("FULL.TAP"), ::testing::AllOf(::testing::SizeIs(1000), Each(0xEE)));

  fixture.memory.LimitHandles(3);
  std::vector<DosFile> files;
  files.push_back(fixture.disk.Open("full.tap", RecordSize::Byte));
  files.push_back(fixture.disk.Open("full.tap", RecordSize::Byte));
  EXPECT_EQ(FileErrorCodeOf([&] { files.push_back(fixture.disk.Open("full.tap", RecordSize::Byte)); }),
            kTooManyOpenFiles);
}

INSTANTIATE_TEST_SUITE_P(Backends, DosFileTest, ::testing::Values(testing::Backend::Posix, testing::Backend::Memory),
                         testing::BackendName);

}  // namespace
}  // namespace nibblewire
