// SkoolKit's tap2sna, a simulation of LOAD "" on the Sinclair ROM written
// apart from ours, loads every sample tape: once the tape has ended the
// program reaches `verified` with a green border, and RAM holds what the
// tape's blocks carry (the loader, the loading screen, the payload) and the
// payload's own sum of itself; IX has stopped where the last block ended.
// It runs on the Sinclair ROM, so the sanitizers' run leaves it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader_tapes/loader_tapes.h"
#include "snapshot/libspectrum_snapshots.h"
#include "support/skoolkit_load.h"
#include "support/spectrum_roms.h"

namespace nibblewire::testing {
namespace {

class SkoolkitOnSinclairRom : public ::testing::TestWithParam<SampleTape> {
 protected:
  void SetUp() override {
    if (!SkoolkitTap2Sna()) GTEST_SKIP() << kNoSkoolkit;
  }
};

TEST_P(SkoolkitOnSinclairRom, LoadsTheTapeToItsVerifiedPayload) {
  const SampleTape& tape = GetParam();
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
  for (const LoadedBytes& block : expected) {
    SCOPED_TRACE(block.address);
    const auto at = loaded->ram.begin() + (block.address - 0x4000);
    EXPECT_TRUE(std::equal(block.bytes.begin(), block.bytes.end(), at));
  }
  const std::uint16_t result = ProgramLabel(tape.payload, "result");
  const std::uint16_t check_word = ProgramLabel(tape.payload, "check_word");
  EXPECT_EQ(loaded->ram[result - 0x4000], loaded->ram[check_word - 0x4000]);
  EXPECT_EQ(loaded->ram[result + 1 - 0x4000], loaded->ram[check_word + 1 - 0x4000]);
  const LoadedBytes& last = expected.back();
  EXPECT_EQ(loaded->ix, last.address + last.bytes.size());
  EXPECT_EQ(loaded->iy, 0x5C3A);
  EXPECT_TRUE(loaded->iff);
  EXPECT_EQ(loaded->im, 1);
}

INSTANTIATE_TEST_SUITE_P(SampleTapes, SkoolkitOnSinclairRom, ::testing::ValuesIn(kSampleTapes), SampleTapeName);

}  // namespace
}  // namespace nibblewire::testing
