// SPDX-License-Identifier: GPL-3.0-or-later
// SkoolKit's tap2sna, a simulation of LOAD "" on the Sinclair ROM written
// apart from ours, loads every sample tape: once the tape has ended the
// program reaches `verified` with a green border, and RAM holds what the
// tape's blocks carry (the loader, the loading screen, the payload) and the
// payload's own sum of itself; IX has stopped where the last block ended.
// For the tapes with loaders of their own, our simulated load on the same
// ROM, run on to the same point, matches it: the bytes loaded, the BASIC
// program, and the registers the load leaves. It needs the Sinclair ROM, so
// the sanitizers' run leaves it. tap2sna plays no CSW recording and follows
// no call sequence: the tapes that hold them are left to our own tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/loader_tapes/loader_tapes.h"
#include "tests/snapshot/libspectrum_snapshots.h"
#include "tests/support/skoolkit_load.h"
#include "tests/support/spectrum_roms.h"

namespace nibblewire::testing {
namespace {

class SkoolkitOnSinclairRom : public ::testing::TestWithParam<SampleTape> {
 protected:
  void SetUp() override {
    if (!SkoolkitTap2Sna()) GTEST_SKIP() << kNoSkoolkit;
  }
};

// Ours, on the Sinclair ROM, against SkoolKit's state at `verified`.
void ExpectOursAlike(const SampleTape& tape, const Machine& theirs) {
  const std::optional<std::filesystem::path> rom_path = SpectrumRomPath(SpectrumRom::Sinclair);
  if (!rom_path) GTEST_SKIP() << kNoSinclairRom;
  const std::vector<std::uint8_t> rom = spectrum48::ReadRom(*rom_path);
  const spectrum48::SimulatedLoad load = SimulateSampleLoad(tape, rom);
  ASSERT_EQ(load.path, spectrum48::LoadPath::OwnLoader) << load.reason;
  const auto spectrum = ResumedLoad(load, rom);
  ASSERT_TRUE(spectrum->RunToAddress(ProgramLabel(tape.payload, "verified"), 3 * spectrum48::kFrameTStates));
  const std::span<const std::uint8_t, 0x10000> ours = spectrum->Memory();
  for (const LoadedBytes& block : LoadedByTape(SampleTapeBlocks(tape))) {
    SCOPED_TRACE(block.address);
    EXPECT_TRUE(std::equal(ours.begin() + block.address, ours.begin() + block.address + block.bytes.size(),
                           theirs.ram.begin() + (block.address - 0x4000)));
  }
  const std::uint16_t prog = Peek16(ours, 23635), vars = Peek16(ours, 23627);  // PROG, VARS
  ASSERT_LT(prog, vars);
  EXPECT_TRUE(std::equal(ours.begin() + prog, ours.begin() + vars, theirs.ram.begin() + (prog - 0x4000)));
  const spectrum48::CpuRegisters now = spectrum->Registers();
  EXPECT_EQ(now.ix, theirs.ix);  // where the loader's pointer stopped
  EXPECT_EQ(now.sp, theirs.sp);  // the stack the load returned on
  EXPECT_EQ(now.iy, theirs.iy);
  EXPECT_EQ(now.i, theirs.i);
  EXPECT_EQ(now.im, theirs.im);
  EXPECT_EQ(now.iff1, theirs.iff);
}

TEST_P(SkoolkitOnSinclairRom, LoadsTheTapeToItsVerifiedPayload) {
  const SampleTape& tape = GetParam();
  if (!tape.skoolkit_plays) GTEST_SKIP() << "tap2sna cannot play " << tape.file;
  std::string log;
  const std::vector<std::uint8_t> z80 =
      SkoolkitLoad(LoaderTapePath(tape.file), ProgramLabel(tape.payload, "verified"), log);
  ASSERT_FALSE(z80.empty()) << log;
  StartLibspectrum();
  const std::optional<Machine> loaded = LibspectrumRead(z80, LIBSPECTRUM_ID_SNAPSHOT_Z80);
  ASSERT_TRUE(loaded) << "libspectrum cannot read tap2sna's snapshot";
  EXPECT_EQ(loaded->border, 4) << "the payload's check failed: " << log;
  const std::vector<LoadedBytes> expected = LoadedByTape(SampleTapeBlocks(tape));
  ASSERT_FALSE(expected.empty());
  ExpectLoaded(expected, loaded->ram);
  const std::uint16_t result = ProgramLabel(tape.payload, "result");
  const std::uint16_t check_word = ProgramLabel(tape.payload, "check_word");
  EXPECT_EQ(loaded->ram[result - 0x4000], loaded->ram[check_word - 0x4000]);
  EXPECT_EQ(loaded->ram[result + 1 - 0x4000], loaded->ram[check_word + 1 - 0x4000]);
  const LoadedBytes& last = expected.back();
  EXPECT_EQ(loaded->ix, last.address + last.bytes.size());
  EXPECT_EQ(loaded->iy, 0x5C3A);
  EXPECT_TRUE(loaded->iff);
  EXPECT_EQ(loaded->im, 1);
  if (tape.own_loader) ExpectOursAlike(tape, *loaded);
}

INSTANTIATE_TEST_SUITE_P(SampleTapes, SkoolkitOnSinclairRom, ::testing::ValuesIn(kSampleTapes), SampleTapeName);

}  // namespace
}  // namespace nibblewire::testing
