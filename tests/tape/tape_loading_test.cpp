// SPDX-License-Identifier: GPL-3.0-or-later
// L on a tape image sends the flag, then exactly the stored bytes the
// Spectrum asks for (running on into later blocks, then filler i mod 256),
// and moves the read head one block on, back to the first after the last,
// through the bulk path and the byte path alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "tests/support/tap_builder.h"
#include "tests/support/tape_model.h"
#include "tests/support/tape_server.h"

namespace nibblewire::testing {
namespace {

using ::testing::ElementsAreArray;

// A 48-byte loader as a third-party BASIC tool writes it: a 19-byte header
// block and a 25-byte data block.
const Bytes kLoaderTape = {
    0x13, 0x00,                                                  // N = 19
    0x00,                                                        // flag: header
    0x00,                                                        // type 0: Program
    0x6c, 0x6f, 0x61, 0x64, 0x65, 0x72, 0x20, 0x20, 0x20, 0x20,  // "loader    "
    0x17, 0x00, 0x01, 0x00, 0x17, 0x00,                          // length 23, line 1, program 23
    0x10,                                                        // checksum
    0x19, 0x00,                                                  // N = 25
    0xff,                                                        // flag: data
    0x00, 0x01, 0x13, 0x00, 0xef, 0x22, 0x22, 0xaa, 0x3a, 0xf9,  // 1 LOAD "" SCREEN$ : RANDOMIZE USR
    0xc0, 0x31, 0x36, 0x33, 0x38, 0x34, 0x0e, 0x00, 0x00, 0x00,  // 16384, with its hidden number
    0x40, 0x00, 0x0d,                                            // ENTER
    0xd0,                                                        // checksum
};

// The filler of a byte-path run, for i = from..to.
Bytes Filler(int from, int to) {
  Bytes filler;
  for (int i = from; i <= to; ++i) filler.push_back(static_cast<std::uint8_t>(i % 256));
  return filler;
}

class TapeLoading : public ::testing::Test {
 protected:
  // Writes the image as GAME.TAP and makes it current, as O does.
  void Current(const Bytes& image) {
    server.root.WriteFile("GAME.TAP", image);
    server.Open("game");
  }
  TapeServer server;
};

TEST_F(TapeLoading, ThreeBlocksPlayInALoop) {
  Current({
      0x04, 0x00, 0x01, 0xAA, 0xBB, 0x10,  // N = 4, flag 1, data AA BB, checksum
      0x03, 0x00, 0x02, 0x5C, 0x5E,        // N = 3, flag 2, data 5C, checksum
      0x02, 0x00, 0x03, 0x03,              // N = 2, flag 3, no data, checksum
  });
  EXPECT_THAT(server.Load(2), ElementsAreArray<std::uint8_t>({0x01, 0xAA, 0xBB, 0x10}));
  EXPECT_THAT(server.Load(1), ElementsAreArray<std::uint8_t>({0x02, 0x5C, 0x5E}));
  EXPECT_THAT(server.Load(0), ElementsAreArray<std::uint8_t>({0x03, 0x03}));
  EXPECT_THAT(server.Load(2), ElementsAreArray<std::uint8_t>({0x01, 0xAA, 0xBB, 0x10}));
}

TEST_F(TapeLoading, DataLengthOfTheBlockSendsExactlyItsBytesAfterTheLengthField) {
  Current(kLoaderTape);
  EXPECT_THAT(server.Load(17), ElementsAreArray(Slice(kLoaderTape, 2, 19)));  // N = 19, D = 17
  EXPECT_THAT(server.Load(23), ElementsAreArray(Slice(kLoaderTape, 23, 25)));
}

// However many bytes go out, the next load starts at the block after the one
// whose flag was sent, or at the first when the length points past the end.
TEST_F(TapeLoading, RequestsOfOtherLengthsMoveTheHeadOneBlock) {
  struct Case {
    const char* name;
    Bytes image;
    std::uint16_t wanted;
    Bytes sent;
    std::uint8_t next_flag;
  };
  const Bytes header_only = Slice(kLoaderTape, 0, 21);
  const Case cases[] = {
      {"shorter than the block", kLoaderTape, 3, {0x00, 0x00, 0x6c, 0x6f, 0x61}, 0xff},
      {"longer, into the next block",
       kLoaderTape,
       30,
       Join({Slice(kLoaderTape, 2, 19),  // the header block after its length field
             {0x19, 0x00, 0xff, 0x00, 0x01, 0x13, 0x00, 0xef, 0x22, 0x22, 0xaa, 0x3a, 0xf9}}),
       0xff},
      {"longer than the last block: filler 19 to 101 after its 18 bytes",
       header_only,
       100,
       Join({Slice(header_only, 2, 19), Filler(19, 101)}),
       0x00},
      {"length past the end of the file: filler after it, then the rewind",
       {0x32, 0x00, 0x07, 0xA1, 0xA2, 0xA3},  // N = 50 but three bytes after the flag
       10,
       {0x07, 0xA1, 0xA2, 0xA3, 4, 5, 6, 7, 8, 9, 10, 11},
       0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapeServer fresh;
    fresh.root.WriteFile("GAME.TAP", c.image);
    fresh.Open("game");
    EXPECT_THAT(fresh.Load(c.wanted), ElementsAreArray(c.sent));
    EXPECT_EQ(fresh.Load(0).front(), c.next_flag);
  }
}

TEST_F(TapeLoading, EmptyImageSendsFlag233AndFillerAndStaysAtTheStart) {
  Current({});
  EXPECT_THAT(server.Load(5), ElementsAreArray<std::uint8_t>({233, 1, 2, 3, 4, 5, 6}));
  EXPECT_THAT(server.Load(300), ElementsAreArray(Join({{233}, Filler(1, 301)})));  // ... 255, 0, 1, ... 45
  EXPECT_TRUE(server.HostFile("GAME.TAP").empty());
}

TEST_F(TapeLoading, BlockOfLengthZeroSendsTheNextLengthByteAsItsFlag) {
  Current({
      0x00, 0x00,                    // N = 0
      0x03, 0x00, 0x07, 0x41, 0x46,  // N = 3, flag 7, data 41, checksum
  });
  EXPECT_THAT(server.Load(1), ElementsAreArray<std::uint8_t>({0x03, 0x00, 0x07}));
  EXPECT_THAT(server.Load(1), ElementsAreArray<std::uint8_t>({0x07, 0x41, 0x46}));  // from offset 2
  EXPECT_THAT(server.Load(1), ElementsAreArray<std::uint8_t>({0x03, 0x00, 0x07}));
}

// A screen-sized data block (N = 6914) whose data begin at every offset
// within a 128-byte record: the whole records and the single bytes together
// give the 6913 bytes after the flag, in file order.
TEST_F(TapeLoading, ScreenBlockAtEveryRecordOffsetSendsTheStoredBytes) {
  for (int offset = 0; offset < 128; ++offset) {
    SCOPED_TRACE(offset);
    // The data block's flag lies at prefix + 2, its first data byte at prefix + 3.
    int prefix = ((offset - 3) % 128 + 128) % 128;
    if (prefix < 4) prefix += 128;  // the shortest block has 4 bytes
    const Bytes image = Join({TapBlock(0x00, PatternBytes(static_cast<std::size_t>(prefix - 4), 1)),
                              TapBlock(0xFF, PatternBytes(6912, static_cast<std::uint32_t>(offset))),
                              TapBlock(0x42, PatternBytes(17, 2))});
    TapeServer fresh;
    fresh.root.WriteFile("GAME.TAP", image);
    fresh.Open("game");
    fresh.Load(0);
    const Bytes sent = fresh.Load(6912);
    ASSERT_EQ(sent.size(), 6914u);
    EXPECT_TRUE(sent == Slice(image, static_cast<std::size_t>(prefix) + 2, 6914));
    EXPECT_EQ(fresh.Load(0).front(), 0x42);
  }
}

// D = 65535 asks for 65536 bytes after the flag: 390 records through the
// TransferBuffer (from the record that holds the head), then the rest
// through it too, never past its 390 records.
TEST_F(TapeLoading, LongestRequestTakes390RecordsInBulkAndTheRestAfterThem) {
  const Bytes image = Join({TapBlock(0x00, PatternBytes(126, 3)),     // 130 bytes: data at 133
                            TapBlock(0xFF, PatternBytes(65533, 4)),   // N = 65535
                            TapBlock(0x01, PatternBytes(3000, 5))});
  Current(image);
  server.Load(0);
  std::fill(server.state.TransferBuffer.begin(), server.state.TransferBuffer.end(), 0xEE);
  const Bytes sent = server.Load(65535);
  ASSERT_EQ(sent.size(), 65537u);
  EXPECT_TRUE(sent == Slice(image, 132, 65537));
  // The 15,621 bytes past records 1 to 390 of the file, then the rest of
  // those records, and nothing past them.
  const Bytes buffer(server.state.TransferBuffer.begin(), server.state.TransferBuffer.end());
  EXPECT_TRUE(Slice(buffer, 0, 15621) == Slice(image, 128 + 49920, 15621));
  EXPECT_TRUE(Slice(buffer, 15621, 49920 - 15621) == Slice(image, 128 + 15621, 49920 - 15621));
  EXPECT_THAT(Slice(buffer, 49920, 80), ::testing::Each(0xEE));
  EXPECT_EQ(server.Load(0).front(), 0x01);
}

// The filler count starts afresh after the bulk path: 125 bytes go in bulk
// (record 0 from offset 3), 76 singly as i = 1..76, then filler from 77.
TEST_F(TapeLoading, FillerAfterTheBulkPathCountsFromTheSingleBytes) {
  const Bytes image = TapBlock(0x07, PatternBytes(200, 6));  // 204 bytes
  Current(image);
  const Bytes sent = server.Load(65535);
  ASSERT_EQ(sent.size(), 65537u);
  EXPECT_TRUE(sent == Join({Slice(image, 2, 202), Filler(77, 65411)}));
}

TEST_F(TapeLoading, StrayBytesAfterTheLastBlockEndTheProgramWithShortRead) {
  for (const Bytes& stray : {Bytes{0x05}, Bytes{0x05, 0x00}}) {
    SCOPED_TRACE(stray.size());
    TapeServer fresh;
    fresh.root.WriteFile("GAME.TAP", Join({{0x03, 0x00, 0x01, 0xAA, 0xAB}, stray}));
    fresh.Open("game");
    EXPECT_THAT(fresh.Load(1), ElementsAreArray<std::uint8_t>({0x01, 0xAA, 0xAB}));
    EXPECT_EQ(FileErrorCodeOf([&] { fresh.Run('L'); }), 100);
    EXPECT_TRUE(fresh.spectrum.TakeReceived().empty());
  }
}

// Garbage images of every size up to a few records, loaded with requests
// short and long: each load sends what the TapeModel says, byte for byte, or
// the program ends with a short read where the model says it cannot load.
TEST_F(TapeLoading, GarbageImagesAreServedOrEndInAShortRead) {
  for (std::uint32_t seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE(seed);
    const Bytes image = PatternBytes(seed * 7 % 400, seed);
    const Bytes wanted = PatternBytes(12, seed + 1000);
    TapeServer fresh;
    fresh.root.WriteFile("GAME.TAP", image);
    fresh.Open("game");
    TapeModel model{image};
    for (std::uint8_t request : wanted) {
      const std::uint16_t count = request < 32 ? std::uint16_t{65535} : request;
      const std::optional<Bytes> expected = model.Load(count);
      Bytes sent;
      const int code = FileErrorCodeOf([&] { sent = fresh.Load(count); });
      if (!expected) {
        EXPECT_EQ(code, 100);
        break;
      }
      ASSERT_EQ(code, -1);
      EXPECT_TRUE(sent == *expected) << "request " << count;
    }
    EXPECT_THAT(fresh.HostFile("GAME.TAP"), ElementsAreArray(image));
  }
}

// A load reads the head and a short run in one read and learns the file's
// end from it: runs and files that end just inside, at and past that read
// play as the model says, the next load's rewind among them.
TEST_F(TapeLoading, RunsAtTheEdgeOfTheHeadsReadPlayAsTheModelSays) {
  for (const std::int32_t data_length : {123, 124, 125, 126, 127, 128}) {
    for (const std::uint16_t wanted : {std::uint16_t{1}, std::uint16_t{124}, std::uint16_t{125}, std::uint16_t{126},
                                       std::uint16_t{127}, std::uint16_t{128}, std::uint16_t{129}}) {
      for (const bool second_block : {false, true}) {
        SCOPED_TRACE(std::to_string(data_length) + " data bytes, D = " + std::to_string(wanted) +
                     (second_block ? ", a block after it" : ""));
        Bytes image = TapBlock(0xFF, PatternBytes(static_cast<std::size_t>(data_length), 8));
        if (second_block) image = Join({image, TapBlock(0x01, {0x42})});
        TapeServer fresh;
        fresh.root.WriteFile("GAME.TAP", image);
        fresh.Open("game");
        TapeModel model{image};
        for (int load = 0; load < 3; ++load) EXPECT_TRUE(fresh.Load(wanted) == *model.Load(wanted));
      }
    }
  }
}

// What the disk holds at each L is what goes out: an image that another
// program grows or cuts back in place between two loads plays on as it
// now stands, with no load served from what an earlier one read.
TEST_F(TapeLoading, AnImageChangedFromOutsideBetweenLoadsPlaysAsItNowStands) {
  const Bytes first = TapBlock(0x01, {0xAA});
  const Bytes second = TapBlock(0x02, {0xBB, 0xCC});
  Current(first);
  EXPECT_THAT(server.Load(1), ElementsAreArray(Slice(first, 2, 3)));
  server.root.WriteFile("GAME.TAP", Join({first, second}));  // grown: the head went back to the start
  EXPECT_THAT(server.Load(1), ElementsAreArray(Slice(first, 2, 3)));
  EXPECT_THAT(server.Load(2), ElementsAreArray(Slice(second, 2, 4)));
  EXPECT_THAT(server.Load(1), ElementsAreArray(Slice(first, 2, 3)));
  server.root.WriteFile("GAME.TAP", first);  // cut back under the head, which lies at the second block
  EXPECT_THAT(server.Load(1), ElementsAreArray(Slice(first, 2, 3)));
  const Bytes changed = TapBlock(0x03, {0xDD});
  server.root.WriteFile("GAME.TAP", changed);  // the same length, other bytes
  EXPECT_THAT(server.Load(1), ElementsAreArray(Slice(changed, 2, 3)));
  server.root.WriteFile("GAME.TAP", {});
  EXPECT_THAT(server.Load(1), ElementsAreArray<std::uint8_t>({233, 1, 2}));
}

TEST_F(TapeLoading, ScratchTapeCurrentSendsAndTakesNothing) {
  server.root.WriteFile("TEMP/UNKNOWN", TapBlock(0xFF, {1, 2, 3}));
  server.Run('L');
  EXPECT_EQ(server.spectrum.reads(), 0u);
  EXPECT_EQ(server.spectrum.writes(), 0u);
}

}  // namespace
}  // namespace nibblewire::testing
