// SPDX-License-Identifier: GPL-3.0-or-later
// Proves, from the in-memory host's log of every access, how requests touch
// the disk: a block load reads its length and flag in one read, the whole
// records in one bulk read through a second handle, then the rest in one
// read; a save writes up to a record boundary, the whole records and the
// rest in one write each; a snapshot load reads the whole file in one read;
// and none of them lists the folder again once it has been read.
// Then the faults that a real kernel shows only under process limits or a
// tracer: a full disk during S, which leaves the image as it was before the
// save, and an image removed between O's search and its open, which the
// backend injects directly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dos/file_error.h"
#include "server/command_loop.h"
#include "snapshot/snapshot_file.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/tap_builder.h"
#include "tests/support/tape_server.h"

namespace nibblewire::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Transfers = std::vector<std::pair<std::int64_t, std::size_t>>;  // offset, length

// The reads or writes of one file in the log, and whether any listing ran.
Transfers TransfersOf(const MemoryFileSystem& memory, const std::string& operation, const std::string& path) {
  Transfers transfers;
  for (const MemoryFileSystem::Access& access : memory.log()) {
    if (access.operation == operation && access.path == path) transfers.emplace_back(access.offset, access.length);
  }
  return transfers;
}

std::vector<std::string> Listings(const MemoryFileSystem& memory) {
  std::vector<std::string> listed;
  for (const MemoryFileSystem::Access& access : memory.log()) {
    if (access.operation == "list") listed.push_back(access.path);
  }
  return listed;
}

// A folder of many entries beside the image, so that a listing would show.
void FillFolder(MemoryFileSystem& memory) {
  for (int i = 0; i < 200; ++i) memory.AddFile("ZX Spectrum - Game " + std::to_string(i) + ".tap");
}

TEST(FileAccessRules, BlockLoadReadsHeaderRecordsAndTheRestInOneReadEach) {
  MemoryFileSystem memory;
  FillFolder(memory);
  const Bytes block = TapBlock(0xFF, PatternBytes(300, 1));  // 304 bytes: length, flag, 300, checksum
  memory.AddFile("GAME.TAP", block);
  TapeServer server(memory);
  server.Open("game");
  memory.ClearLog();
  EXPECT_THAT(server.Load(300), ElementsAreArray(Slice(block, 2, 302)));
  // Length, flag and the bytes of a short run in one read, too few here;
  // records 0 and 1 in one read (the 3 bytes before the head skipped); the
  // 48 bytes after them in one more.
  EXPECT_EQ(TransfersOf(memory, "read", "GAME.TAP"), (Transfers{{0, 130}, {0, 256}, {256, 48}}));
  EXPECT_THAT(Listings(memory), IsEmpty()) << "the folder was read once, by O";
}

// The longest block: 390 records through the buffer, then the 15,617 bytes
// past them in one read, where each of them was a read of its own.
TEST(FileAccessRules, LongestBlockLoadsInThreeReads) {
  MemoryFileSystem memory;
  const Bytes block = TapBlock(0xFF, PatternBytes(65533, 5));
  memory.AddFile("GAME.TAP", block);
  TapeServer server(memory);
  server.Open("game");
  memory.ClearLog();
  EXPECT_THAT(server.Load(65533), ElementsAreArray(Slice(block, 2, block.size() - 2)));
  EXPECT_EQ(TransfersOf(memory, "read", "GAME.TAP"), (Transfers{{0, 130}, {0, 390 * 128}, {390 * 128, 15617}}));
}

TEST(FileAccessRules, SaveWritesUpToARecordThenWholeRecordsThenTheRestInOneWriteEach) {
  MemoryFileSystem memory;
  FillFolder(memory);
  TapeServer server(memory);
  server.Open("game");
  memory.ClearLog();
  const Bytes data = PatternBytes(300, 2);
  server.SaveBlock(0xFF, data);
  // The length field, then the 126 bytes to the record boundary, one whole
  // record through a second handle, the last 48 bytes.
  EXPECT_EQ(TransfersOf(memory, "write", "GAME.TAP"), (Transfers{{0, 2}, {2, 126}, {128, 128}, {256, 48}}));
  EXPECT_EQ(memory.Bytes("GAME.TAP"), TapBlock(0xFF, data));
  EXPECT_THAT(Listings(memory), IsEmpty());
}

// The longest block: 390 records through the buffer, then the 15,615
// bytes past them in one write, where each of them was a write of its own.
TEST(FileAccessRules, LongestBlockSavesInFourWrites) {
  MemoryFileSystem memory;
  TapeServer server(memory);
  server.Open("game");
  memory.ClearLog();
  const Bytes data = PatternBytes(65533, 7);
  server.SaveBlock(0xFF, data);
  EXPECT_EQ(TransfersOf(memory, "write", "GAME.TAP"),
            (Transfers{{0, 2}, {2, 126}, {128, 390 * 128}, {128 + 390 * 128, 65537 - 128 - 390 * 128}}));
  EXPECT_EQ(memory.Bytes("GAME.TAP"), TapBlock(0xFF, data));
}

TEST(FileAccessRules, SnapshotLoadReadsTheWholeFileInOneRead) {
  MemoryFileSystem memory;
  FillFolder(memory);
  memory.AddFile("SHOT.SNA", PatternBytes(49179, 3));
  TapeServer server(memory);
  server.Open("shot.sna");
  memory.ClearLog();
  EXPECT_EQ(LoadSnapshotFile(server.state), 49179);
  EXPECT_EQ(TransfersOf(memory, "read", "SHOT.SNA"), (Transfers{{0, 49179}}));
  EXPECT_THAT(Listings(memory), IsEmpty());
}

// The host takes 1000 bytes of the image and no more: S ends with 101, and
// the image is cut back to what it held before the save.
TEST(FileAccessRules, FullDiskDuringSaveEndsWith101AndCutsTheImageBack) {
  MemoryFileSystem memory;
  memory.AddFile("GAME.TAP", TapBlock(0x00, PatternBytes(17, 6)));
  TapeServer server(memory);
  server.Open("game");
  memory.LimitFileSize(1000);
  const Bytes block = TapBlock(0xFF, PatternBytes(6912, 4));
  server.spectrum.Send(Join({{0x00, 0x1B}, Slice(block, 2, block.size() - 2)}));
  const Bytes before = memory.Bytes("GAME.TAP");
  EXPECT_EQ(FileErrorCodeOf([&] { RunCommand(server.state, 'S'); }), kShortWrite);
  EXPECT_EQ(memory.Bytes("GAME.TAP"), before);
  EXPECT_EQ(TransfersOf(memory, "truncate", "GAME.TAP"), (Transfers{{static_cast<std::int64_t>(before.size()), 0}}));
}

// The search finds the image; it is removed before the open, which then
// finds it gone (2) and creates nothing. No handle stays open.
TEST(FileAccessRules, ImageRemovedBetweenSearchAndOpenEndsWith2) {
  MemoryFileSystem memory;
  memory.AddFile("GAME.TAP", TapBlock(0xFF, PatternBytes(10, 5)));
  TapeServer server(memory);
  const std::size_t handles = memory.OpenHandles();
  memory.BeforeNext("open", "GAME.TAP", [&] { memory.Remove("GAME.TAP"); });
  server.spectrum.Send({4, 0, 'g', 'a', 'm', 'e'});
  EXPECT_EQ(FileErrorCodeOf([&] { RunCommand(server.state, 'O'); }), kFileNotFound);
  EXPECT_FALSE(memory.Has("GAME.TAP"));
  EXPECT_EQ(memory.OpenHandles(), handles - 1) << "the previous image was closed, nothing else is open";
}

}  // namespace
}  // namespace nibblewire::testing
