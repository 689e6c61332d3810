// SPDX-License-Identifier: GPL-3.0-or-later
// L on a .TZX image serves each block that carries ROM-format data (0x10,
// 0x11, 0x14) byte for byte as libspectrum reads it and as the same block
// goes out of a .TAP, steps over every other block by its length, loops to
// the first data block, and meets damaged files without reading outside the
// file: blocks before the fault are served, a file that is no TZX at all is
// refused with a short read (100). Its --verbose line names the block and
// the bytes sent, as a TAP load's does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dos/file_error.h"
#include "server/command_loop.h"
#include "tape/tzx_format.h"
#include "tests/support/libspectrum_tzx.h"
#include "tests/support/tap_builder.h"
#include "tests/support/tape_server.h"

namespace nibblewire::testing {
namespace {

using ::testing::ElementsAreArray;

const Bytes kHeader(kTzxHeader.begin(), kTzxHeader.end());

// A standard-speed block by hand: ID, pause 1000 ms, length, data.
Bytes StandardBlock(const Bytes& data) {
  return Join({{0x10, 0xE8, 0x03, static_cast<std::uint8_t>(data.size() & 0xFF),
                static_cast<std::uint8_t>(data.size() >> 8)},
               data});
}

// What a TAP block carries after its length field: flag, data, checksum.
Bytes BlockData(std::uint8_t flag, const Bytes& data) { return Slice(TapBlock(flag, data), 2, data.size() + 2); }

// A whole block goes out when the Spectrum asks for its length less 2.
std::uint16_t Whole(const Bytes& block) { return static_cast<std::uint16_t>(block.size() - 2); }

class TzxLoading : public ::testing::Test {
 protected:
  void Current(const Bytes& image) {
    server.root.WriteFile("GAME.TZX", image);
    server.Open("game.tzx");
  }
  TapeServer server;
};

// A BASIC loader and its CODE in standard-speed blocks, a turbo block, a
// pure data block, and between them every kind of block that libspectrum
// writes and the server steps over.
TEST_F(TzxLoading, RealShapedTapeServesEveryDataBlockAsLibspectrumReadsIt) {
  const Bytes program = BlockData(0x00, {0x00, 'l', 'o', 'a', 'd', 'e', 'r', ' ', ' ', ' ', ' ', 0x17, 0x00,
                                         0x01, 0x00, 0x17, 0x00});
  const Bytes code_header = BlockData(0x00, Join({{0x03}, Bytes(10, 'c'), {0x00, 0x1B, 0x00, 0x40, 0x00, 0x80}}));
  LibspectrumTzx tape;
  tape.Add(LIBSPECTRUM_TAPE_BLOCK_ARCHIVE_INFO)
      .Add(LIBSPECTRUM_TAPE_BLOCK_HARDWARE)
      .Add(LIBSPECTRUM_TAPE_BLOCK_ROM, program)
      .Add(LIBSPECTRUM_TAPE_BLOCK_ROM, BlockData(0xFF, PatternBytes(23, 1)))
      .Add(LIBSPECTRUM_TAPE_BLOCK_COMMENT, {}, "the screen")
      .Add(LIBSPECTRUM_TAPE_BLOCK_ROM, code_header)
      .Add(LIBSPECTRUM_TAPE_BLOCK_ROM, BlockData(0xFF, PatternBytes(6912, 2)))
      .Add(LIBSPECTRUM_TAPE_BLOCK_GROUP_START, {}, "turbo loader")
      .Add(LIBSPECTRUM_TAPE_BLOCK_PURE_TONE)
      .Add(LIBSPECTRUM_TAPE_BLOCK_PULSES)
      .Add(LIBSPECTRUM_TAPE_BLOCK_TURBO, BlockData(0xFF, PatternBytes(40000, 3)))
      .Add(LIBSPECTRUM_TAPE_BLOCK_GROUP_END)
      .Add(LIBSPECTRUM_TAPE_BLOCK_PAUSE)
      .Add(LIBSPECTRUM_TAPE_BLOCK_RAW_DATA, PatternBytes(500, 4))
      .Add(LIBSPECTRUM_TAPE_BLOCK_LOOP_START)
      .Add(LIBSPECTRUM_TAPE_BLOCK_PURE_DATA, BlockData(0x55, PatternBytes(300, 5)))
      .Add(LIBSPECTRUM_TAPE_BLOCK_LOOP_END)
      .Add(LIBSPECTRUM_TAPE_BLOCK_JUMP)
      .Add(LIBSPECTRUM_TAPE_BLOCK_SELECT)
      .Add(LIBSPECTRUM_TAPE_BLOCK_STOP48)
      .Add(LIBSPECTRUM_TAPE_BLOCK_SET_SIGNAL_LEVEL)
      .Add(LIBSPECTRUM_TAPE_BLOCK_MESSAGE, {}, "press play")
      .Add(LIBSPECTRUM_TAPE_BLOCK_CUSTOM, Join({{0x10, 0xE8, 0x03}, PatternBytes(50, 6)}));
  const Bytes image = tape.Write();
  const std::vector<Bytes> blocks = LibspectrumDataBlocks(image);
  ASSERT_EQ(blocks.size(), 6u);
  ASSERT_TRUE(blocks[0] == program && blocks[4].size() == 40002);
  Current(image);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", data block " << i);
      EXPECT_TRUE(server.Load(Whole(blocks[i])) == blocks[i]);
    }
  }
}

// Blocks that libspectrum does not write (retired ones, glue, an ID the
// format does not define) with bodies that look like blocks of their own:
// each is stepped over by its stated length.
TEST_F(TzxLoading, BlocksWithoutDataAreSteppedOverByTheirLength) {
  const Bytes decoy = StandardBlock(BlockData(0x99, {0x01}));
  struct Case {
    const char* name;
    Bytes block;
  };
  const Case cases[] = {
      {"C64 ROM data", Join({{0x16, 0x08, 0x00, 0x00, 0x00}, decoy})},
      {"C64 turbo data", Join({{0x17, 0x08, 0x00, 0x00, 0x00}, decoy})},
      {"CSW recording", Join({{0x18, 0x08, 0x00, 0x00, 0x00}, decoy})},
      {"generalized data", Join({{0x19, 0x08, 0x00, 0x00, 0x00}, decoy})},
      {"call sequence of two", {0x26, 0x02, 0x00, 0x10, 0xE8, 0x03, 0x00}},
      {"return", {0x27}},
      {"emulation information", {0x34, 0x10, 0xE8, 0x03, 0x03, 0x00, 0x00, 0x00, 0x00}},
      {"snapshot", Join({{0x40, 0x00, 0x08, 0x00, 0x00}, decoy})},
      {"glue", {0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 0x01, 0x14}},
      {"text description", Join({{0x30, 0x08}, decoy})},
      {"an ID TZX 1.20 does not define", Join({{0x7E, 0x08, 0x00, 0x00, 0x00}, decoy})},
      {"a zero-length data block, which carries no flag", {0x10, 0xE8, 0x03, 0x00, 0x00}},
  };
  const Bytes first = BlockData(0x00, PatternBytes(17, 7));
  const Bytes second = BlockData(0xFF, PatternBytes(200, 8));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapeServer fresh;
    fresh.root.WriteFile("GAME.TZX", Join({kHeader, StandardBlock(first), c.block, StandardBlock(second)}));
    fresh.Open("game.tzx");
    EXPECT_TRUE(fresh.Load(Whole(first)) == first);
    EXPECT_TRUE(fresh.Load(Whole(second)) == second);
    EXPECT_TRUE(fresh.Load(Whole(first)) == first) << "the loop starts again at the first data block";
  }
}

// The bytes of one block, served from a TZX, are those of the same block as
// the last of a TAP, its flag at the same offset within a 128-byte record:
// the flag, what the Spectrum asks for, filler past the block's end, through
// the bulk path and the byte path alike.
TEST_F(TzxLoading, EachRequestGetsWhatTheSameBlockSendsFromATap) {
  const Bytes screen = BlockData(0xFF, PatternBytes(6912, 9));
  const Bytes header = BlockData(0x00, PatternBytes(17, 10));
  for (const Bytes* block : {&screen, &header}) {
    for (std::uint16_t wanted : {std::uint16_t{5}, Whole(*block), std::uint16_t{100}, std::uint16_t{7000},
                                 std::uint16_t{65535}}) {
      SCOPED_TRACE(::testing::Message() << block->size() << "-byte block, D = " << wanted);
      TapeServer tap;
      tap.root.WriteFile("GAME.TAP", Join({{static_cast<std::uint8_t>(block->size() & 0xFF),
                                            static_cast<std::uint8_t>(block->size() >> 8)},
                                           *block}));
      tap.Open("game");
      TapeServer tzx;
      // 113 bytes of text before, so that the flag lies at offset 130 as
      // the TAP's lies at 2, and a block after, which a run past the
      // block's end would show.
      tzx.root.WriteFile("GAME.TZX", Join({kHeader, {0x30, 113}, Bytes(113, 't'), StandardBlock(*block),
                                           StandardBlock(BlockData(0x42, PatternBytes(300, 11)))}));
      tzx.Open("game.tzx");
      EXPECT_TRUE(tzx.Load(wanted) == tap.Load(wanted));
      EXPECT_EQ(DescribeRequest('L', tzx.state), "L \"GAME.TZX\": 1 block, " + std::to_string(wanted + 2) + " bytes sent");
    }
  }
}

// Damaged or foreign files: what each load sends, in turn.
TEST_F(TzxLoading, DamagedFilesServeTheBlocksBeforeTheFault) {
  const Bytes first = BlockData(0x00, {0x11, 0x22});
  struct Case {
    const char* name;
    Bytes image;
    std::vector<std::pair<std::uint16_t, Bytes>> loads;  // D and what goes out
    const char* last_line = nullptr;                     // --verbose, after the last load
  };
  const Case cases[] = {
      {"an empty file plays as an empty tape", {}, {{3, {233, 1, 2, 3, 4}}, {0, {233, 1}}},
       "L \"GAME.TZX\": 1 block, 2 bytes sent, the tape is empty: flag 233 sent"},
      {"the header alone", kHeader, {{3, {233, 1, 2, 3, 4}}}},
      {"no data block at all", Join({kHeader, {0x30, 0x01, 'x', 0x20, 0x00, 0x00}}), {{1, {233, 1, 2}}},
       "L \"GAME.TZX\": 1 block, 3 bytes sent, no data block on the tape: flag 233 sent"},
      {"a data block whose data run past the end: filler, then the rewind",
       Join({kHeader, StandardBlock(first), {0x10, 0xE8, 0x03, 0x64, 0x00, 0x07, 0xA1, 0xA2}}),
       {{2, first}, {5, {0x07, 0xA1, 0xA2, 3, 4, 5, 6}}, {2, first}}},
      {"a block whose length runs past the end ends the readable tape",
       Join({kHeader, StandardBlock(first), {0x7E, 0xFF, 0xFF, 0xFF, 0xFF}, StandardBlock(first)}),
       {{2, first}, {2, first}}},
      {"a file that ends inside a block's fixed part",
       Join({kHeader, StandardBlock(first), {0x11, 0x78, 0x08}}),
       {{2, first}, {2, first}}},
      {"a data block whose flag is past the end", Join({kHeader, StandardBlock(first), {0x10, 0xE8, 0x03, 0x05, 0x00}}),
       {{2, first}, {2, first}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapeServer fresh;
    fresh.root.WriteFile("GAME.TZX", c.image);
    fresh.Open("game.tzx");
    for (const auto& [wanted, sent] : c.loads) EXPECT_THAT(fresh.Load(wanted), ElementsAreArray(sent));
    if (c.last_line) {
      EXPECT_EQ(DescribeRequest('L', fresh.state), c.last_line);
    }
  }
}

// A file that does not open with the TZX signature is no tape: its load
// ends the program as a TAP block that cannot be read does, sending nothing.
TEST_F(TzxLoading, FileWithoutTheSignatureIsRefusedWithAShortRead) {
  const Bytes block = StandardBlock(BlockData(0x00, {0x11, 0x22}));
  struct Case {
    const char* name;
    Bytes image;
  };
  const Case cases[] = {
      {"a TAP under a TZX name", TapBlock(0x00, {0x11, 0x22})},
      {"a signature one letter off", Join({{'Z', 'X', 'T', 'a', 'p', 'e', '?', 0x1A, 1, 20}, block})},
      {"a file shorter than the header", {'Z', 'X', 'T', 'a', 'p', 'e', '!'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapeServer fresh;
    fresh.root.WriteFile("GAME.TZX", c.image);
    fresh.Open("game.tzx");
    EXPECT_EQ(FileErrorCodeOf([&] { RunCommand(fresh.state, 'L'); }), kShortRead);
    EXPECT_TRUE(fresh.spectrum.TakeReceived().empty()) << "nothing went out";
  }
}

// Two million one-byte blocks between two data blocks, and a block that
// states a length of 400 MB over a hole in a sparse file: each load reads
// the file a window at a time and steps over the hole without reading it.
TEST_F(TzxLoading, ManyTinyBlocksAndAHugeOneAreSteppedOverInBoundedMemory) {
  const Bytes first = BlockData(0x00, PatternBytes(17, 12));
  const Bytes last = BlockData(0xFF, PatternBytes(1000, 13));
  {
    SCOPED_TRACE("two million group ends");
    TapeServer fresh;
    fresh.root.WriteFile("GAME.TZX", Join({kHeader, StandardBlock(first), Bytes(2'000'000, 0x22), StandardBlock(last)}));
    fresh.Open("game.tzx");
    EXPECT_TRUE(fresh.Load(Whole(first)) == first);
    EXPECT_TRUE(fresh.Load(Whole(last)) == last);
    EXPECT_TRUE(fresh.Load(Whole(first)) == first);
  }
  {
    SCOPED_TRACE("a 400 MB custom block");
    constexpr std::uint32_t kHuge = 400u << 20;
    TapeServer fresh;
    const Bytes head = Join({kHeader, StandardBlock(first), {0x35}, Bytes(16, 'H'),
                             {kHuge & 0xFF, (kHuge >> 8) & 0xFF, (kHuge >> 16) & 0xFF, kHuge >> 24}});
    const Bytes tail = StandardBlock(last);
    {
      std::ofstream out(fresh.root.path() / "GAME.TZX", std::ios::binary);
      out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
      out.seekp(static_cast<std::streamoff>(head.size() + kHuge));
      out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    }
    fresh.Open("game.tzx");
    EXPECT_TRUE(fresh.Load(Whole(first)) == first);
    EXPECT_TRUE(fresh.Load(Whole(last)) == last);
    EXPECT_TRUE(fresh.Load(Whole(first)) == first);
  }
}

}  // namespace
}  // namespace nibblewire::testing
