// SPDX-License-Identifier: GPL-3.0-or-later
// S appends the length field and the block exactly as received, to the
// CurrentTape or to the ScratchTape when the current name is no tape image's;
// whole records go through the TransferBuffer in one write after the bytes
// that align the file; a block too long for its length field is taken from
// the link and stored nowhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "state/server_state.h"
#include "tests/support/tap_builder.h"
#include "tests/support/tape_server.h"

namespace nibblewire::testing {
namespace {

using ::testing::ElementsAreArray;

class TapeSaving : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Open("game");  // GAME.TAP, created empty
    std::fill(server.state.TransferBuffer.begin(), server.state.TransferBuffer.end(), 0xEE);
  }
  Bytes Buffer(std::size_t from, std::size_t count) const {
    return Slice(Bytes(server.state.TransferBuffer.begin(), server.state.TransferBuffer.end()), from, count);
  }
  TapeServer server;
};

TEST_F(TapeSaving, ShortBlocksGrowTheFileByTheirLengthFieldAndBytes) {
  server.Save(0, {0xFF, 0xFF});  // flag, checksum
  EXPECT_THAT(server.HostFile("GAME.TAP"), ElementsAreArray<std::uint8_t>({0x02, 0x00, 0xFF, 0xFF}));
  const Bytes header = {0x00, 0x03, 0x73, 0x63, 0x72, 0x65, 0x65, 0x6e, 0x20, 0x20, 0x20, 0x20,
                        0x00, 0x1B, 0x00, 0x40, 0x00, 0x80, 0xD4};  // a CODE header and its checksum
  server.Save(17, header);
  EXPECT_THAT(server.HostFile("GAME.TAP"),
              ElementsAreArray(Join({{0x02, 0x00, 0xFF, 0xFF}, {0x13, 0x00}, header})));  // 4 + 21 bytes
  EXPECT_EQ(server.CurrentName(), "GAME.TAP");
  EXPECT_THAT(Buffer(0, 1), ElementsAreArray<std::uint8_t>({0xEE}));  // no bulk run below 128 bytes
}

// D = 6912 on an empty tape: 02 1B, 126 bytes to offset 128, 53
// records (6784 bytes) in bulk, 3 in the tail and the last byte: 6916 bytes.
TEST_F(TapeSaving, ScreenBlockOnAnEmptyTapeAlignsThenWritesWholeRecords) {
  const Bytes block = Slice(TapBlock(0xFF, PatternBytes(6912, 1)), 2, 6914);
  server.Save(6912, block);
  EXPECT_TRUE(server.HostFile("GAME.TAP") == Join({{0x02, 0x1B}, block}));
  EXPECT_TRUE(Buffer(0, 6784) == Slice(block, 126, 6784));
  EXPECT_THAT(Buffer(6784, 1), ElementsAreArray<std::uint8_t>({0xEE}));
  EXPECT_EQ(server.state.CurrentTape.file.Position(), 6916);
}

// 126 bytes on the tape already: the length field ends on a record boundary,
// so the bulk run starts with the flag and takes 54 records.
TEST_F(TapeSaving, BlockStartingOnARecordBoundaryNeedsNoAlignment) {
  const Bytes first = TapBlock(0x00, PatternBytes(122, 2));  // 126 bytes
  server.Save(122, Slice(first, 2, 124));
  const Bytes block = Slice(TapBlock(0xFF, PatternBytes(6912, 3)), 2, 6914);
  server.Save(6912, block);
  EXPECT_TRUE(server.HostFile("GAME.TAP") == Join({first, {0x02, 0x1B}, block}));
  EXPECT_TRUE(Buffer(0, 6912) == Slice(block, 0, 6912));
  EXPECT_THAT(Buffer(6912, 1), ElementsAreArray<std::uint8_t>({0xEE}));
}

// D = 65533, the longest block a length field can count: 126 aligning bytes,
// 390 records, and the remaining 15489 after them.
TEST_F(TapeSaving, LongestBlockTakes390RecordsAndTheRestAfterThem) {
  const Bytes block = Slice(TapBlock(0xFF, PatternBytes(65533, 4)), 2, 65535);
  server.Save(65533, block);
  EXPECT_TRUE(server.HostFile("GAME.TAP") == Join({{0xFF, 0xFF}, block}));
  EXPECT_TRUE(Buffer(0, 49920) == Slice(block, 126, 49920));
  EXPECT_THAT(Buffer(49920, 80), ::testing::Each(0xEE));
}

// D + 2 would not fit the 16-bit length field: the D + 2 bytes are taken so
// that the next request is read in step, and the tape stays as it was.
TEST_F(TapeSaving, BlockTooLongForItsLengthFieldLeavesTheTapeUnchanged) {
  for (std::uint16_t data_length : {std::uint16_t{65534}, std::uint16_t{65535}}) {
    SCOPED_TRACE(data_length);
    TapeServer fresh;
    fresh.Open("game");
    fresh.Save(0, {0x00, 0x00});
    fresh.Save(data_length, PatternBytes(std::size_t{data_length} + 2, 5));
    EXPECT_THAT(fresh.HostFile("GAME.TAP"), ElementsAreArray<std::uint8_t>({0x02, 0x00, 0x00, 0x00}));
    fresh.Save(0, {0x01, 0x01});  // the link is still in step
    EXPECT_THAT(fresh.HostFile("GAME.TAP"),
                ElementsAreArray<std::uint8_t>({0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x01}));
  }
}

TEST_F(TapeSaving, TwoSavesThenLoadSendsTheFirstBlock) {
  server.SaveBlock(0x00, {0x10, 0x20});
  server.SaveBlock(0xFF, PatternBytes(300, 6));
  EXPECT_THAT(server.Load(2), ElementsAreArray<std::uint8_t>({0x00, 0x10, 0x20, 0x30}));
  EXPECT_EQ(server.Load(0).front(), 0xFF);
  EXPECT_EQ(server.HostFile("GAME.TAP").size(), 6u + 304u);
}

// A snapshot, or any name not ending in P, sends the block to the ScratchTape,
// which then stays current and keeps what it held; the snapshot is untouched.
TEST_F(TapeSaving, SaveWhileASnapshotIsCurrentGoesToTheScratchTape) {
  server.root.WriteFile("GAME.Z80", {0x11, 0x22, 0x33});
  server.Open("game.z80");
  server.Save(0, {0x07, 0x07});
  EXPECT_EQ(server.CurrentName(), std::string(kScratchTapeName));
  EXPECT_THAT(server.HostFile("TEMP/UNKNOWN"), ElementsAreArray<std::uint8_t>({0x02, 0x00, 0x07, 0x07}));
  server.Save(0, {0x08, 0x08});  // the ScratchTape itself is not a tape image either
  EXPECT_THAT(server.HostFile("TEMP/UNKNOWN"),
              ElementsAreArray<std::uint8_t>({0x02, 0x00, 0x07, 0x07, 0x02, 0x00, 0x08, 0x08}));
  EXPECT_THAT(server.HostFile("GAME.Z80"), ElementsAreArray<std::uint8_t>({0x11, 0x22, 0x33}));
  EXPECT_TRUE(server.HostFile("GAME.TAP").empty());
}

}  // namespace
}  // namespace nibblewire::testing
