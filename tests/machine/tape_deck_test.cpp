// SPDX-License-Identifier: GPL-3.0-or-later
// The cassette: LD-BYTES answered from a block ends as the ROM's own loop
// would for each outcome (loaded, wrong flag, VERIFY mismatch, block short or
// long, bad checksum), TAP images split into blocks or are refused when cut
// short, and through each ROM's LOAD (OpenSE BASIC's and the Sinclair one's,
// whose LD-BYTES begin differently) the sample program loads and runs, CODE
// lands at its address, a stray block is passed over and a bad checksum
// gives the ROM's tape loading error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "machine/screen_text.h"
#include "machine/tape_deck.h"
#include "machine/typist.h"
#include "tests/machine/booted_spectrum.h"
#include "tests/support/tap_builder.h"

namespace nibblewire::testing {
namespace {

using spectrum48::LoadBlock;
using spectrum48::LoadOutcome;
using spectrum48::LoadRequest;
using spectrum48::ParseTap;
using spectrum48::ScreenText;
using ::testing::HasSubstr;

TEST(LoadBlock, EndsAsTheRomsLoopForEachOutcome) {
  struct Case {
    const char* name;
    Bytes block;  // flag, data, checksum
    LoadRequest request;
    LoadOutcome outcome;
    std::uint16_t address, left;  // IX and DE afterwards
    Bytes landed;                 // memory from 0x9000 afterwards
  };
  // XOR checksums: FF^01^02^03 = FF, 00^01^02^03 = 00.
  const Case cases[] = {
      {"loaded", {0xFF, 1, 2, 3, 0xFF}, {0xFF, false, 0x9000, 3}, LoadOutcome::Loaded, 0x9003, 0, {1, 2, 3, 0xEE}},
      {"wrong flag", {0x00, 1, 2, 3, 0x00}, {0xFF, false, 0x9000, 3}, LoadOutcome::WrongFlag, 0x9000, 3,
       {0xEE, 0xEE, 0xEE, 0xEE}},
      {"bad checksum", {0xFF, 1, 2, 3, 0x00}, {0xFF, false, 0x9000, 3}, LoadOutcome::ChecksumFailed, 0x9003, 0,
       {1, 2, 3, 0xEE}},
      {"block short", {0xFF, 1, 2}, {0xFF, false, 0x9000, 3}, LoadOutcome::BlockTooShort, 0x9002, 1,
       {1, 2, 0xEE, 0xEE}},
      {"no checksum byte", {0xFF, 1, 2, 3}, {0xFF, false, 0x9000, 3}, LoadOutcome::BlockTooShort, 0x9003, 0,
       {1, 2, 3, 0xEE}},
      // Asked for 2 of 3 bytes: the third is taken as the checksum, and fails.
      {"block long", {0xFF, 1, 2, 3, 0xFF}, {0xFF, false, 0x9000, 2}, LoadOutcome::ChecksumFailed, 0x9002, 0,
       {1, 2, 0xEE, 0xEE}},
      {"verify differs", {0xFF, 0xEE, 2, 3, 0xEE ^ 2 ^ 3 ^ 0xFF}, {0xFF, true, 0x9000, 3},
       LoadOutcome::VerifyMismatch, 0x9001, 2, {0xEE, 0xEE, 0xEE, 0xEE}},
      {"empty block", {}, {0xFF, false, 0x9000, 3}, LoadOutcome::BlockTooShort, 0x9000, 3, {0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, 0x10000> memory{};
    std::fill_n(memory.begin() + 0x9000, 4, 0xEE);
    const auto result = LoadBlock(c.block, c.request, memory);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.address, c.address);
    EXPECT_EQ(result.length_left, c.left);
    EXPECT_EQ(Bytes(memory.begin() + 0x9000, memory.begin() + 0x9004), c.landed);
  }
}

TEST(LoadBlock, LeavesTheRomAlone) {
  std::array<std::uint8_t, 0x10000> memory{};
  const auto result = LoadBlock(Bytes{0xFF, 9, 9, 0xFF}, {0xFF, false, 0x3FFF, 2}, memory);
  EXPECT_EQ(result.outcome, LoadOutcome::Loaded);
  EXPECT_EQ(memory[0x3FFF], 0);
  EXPECT_EQ(memory[0x4000], 9);
}

TEST(ParseTap, SplitsBlocksAndRefusesOneCutShort) {
  const Bytes image = Join({TapBlock(0x00, {1, 2}), TapBlock(0xFF, {3})});
  EXPECT_EQ(ParseTap(image), (std::vector<spectrum48::TapeBlock>{{0x00, 1, 2, 3}, {0xFF, 3, 0xFC}}));
  EXPECT_TRUE(ParseTap(Bytes{}).empty());
  Bytes cut = image;
  cut.pop_back();
  EXPECT_THROW(ParseTap(cut), std::runtime_error);
  EXPECT_THROW(ParseTap(Bytes{0x05}), std::runtime_error);
}

// A 17-byte header of type 3 (CODE) named "code", for length bytes at start.
Bytes CodeHeader(std::uint16_t start, std::uint16_t length) {
  return {3,   'c', 'o', 'd', 'e', ' ', ' ', ' ', ' ', ' ', ' ',  // CODE, the name padded to 10
          static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(start & 0xFF),  static_cast<std::uint8_t>(start >> 8),
          0x00, 0x80};
}

// Types LOAD "" with the tape in and waits for the ROM to finish.
void LoadFromTape(spectrum48::Spectrum48& spectrum, const Bytes& image, const std::string& command) {
  spectrum.InsertTape(ParseTap(image));
  spectrum48::Typist typist(spectrum);
  typist.Type(command);
  typist.Enter();
  ASSERT_TRUE(spectrum.RunUntilWaitingForKey(1000)) << ScreenText(spectrum);
}

class RomLoad : public OnEachRom {};

TEST_P(RomLoad, TheSampleProgramLoadsAndRuns) {
  const auto spectrum = BootedSpectrum(rom_path());
  const auto blocks = spectrum48::ReadTapFile(NIBBLEWIRE_SAMPLES_DIR "/hello.tap");
  spectrum->InsertTape(blocks);
  spectrum48::Typist typist(*spectrum);
  typist.Type("LOAD \"\"");
  typist.Enter();
  ASSERT_TRUE(spectrum->RunUntilWaitingForKey(1000));
  EXPECT_THAT(ScreenText(*spectrum), HasSubstr("Hello from nibblewire!"));
  EXPECT_EQ(spectrum->counters().blocks_loaded, 2u);
  EXPECT_EQ(spectrum->Border(), 1);  // the program's BORDER 1
}

TEST_P(RomLoad, CodeLandsAtItsAddressPastAStrayBlock) {
  const auto spectrum = BootedSpectrum(rom_path());
  const Bytes data = PatternBytes(300, 7);
  // A data block with no header before it, as a cassette may start mid-way:
  // LOAD looks for a header and passes it over.
  LoadFromTape(*spectrum, Join({TapBlock(0xFF, {1, 2, 3}), TapBlock(0x00, CodeHeader(40000, 300)), TapBlock(0xFF, data)}),
               "LOAD \"\" CODE");
  EXPECT_EQ(spectrum->Peek(spectrum48::kErrNrVariable), 0xFF) << ScreenText(*spectrum);
  EXPECT_EQ(Bytes(spectrum->Memory().begin() + 40000, spectrum->Memory().begin() + 40300), data);
  EXPECT_EQ(spectrum->counters().blocks_loaded, 3u);
  EXPECT_EQ(spectrum->counters().failed_loads, 1u);  // the stray block's flag is not a header's
}

TEST_P(RomLoad, ABadChecksumGivesTheTapeLoadingError) {
  const auto spectrum = BootedSpectrum(rom_path());
  Bytes data_block = TapBlock(0xFF, {1, 2, 3, 4});
  data_block.back() ^= 0x01;
  LoadFromTape(*spectrum, Join({TapBlock(0x00, CodeHeader(40000, 4)), data_block}), "LOAD \"\" CODE");
  EXPECT_EQ(spectrum->Peek(spectrum48::kErrNrVariable) & 0x7F, 26);  // report R (OpenSE sets bit 7 too)
  EXPECT_THAT(ScreenText(*spectrum), HasSubstr("oading error"));        // "Loading error", "Tape loading error"
  EXPECT_EQ(spectrum->counters().failed_loads, 1u);
}

INSTANTIATE_TEST_SUITE_P(Roms, RomLoad, kEachRom, RomTestName);

}  // namespace
}  // namespace nibblewire::testing
