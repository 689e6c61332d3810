// SPDX-License-Identifier: GPL-3.0-or-later
// The sample tapes through the simulated load, on each ROM. The tapes with
// loaders of their own come back as the state their program loaded into:
// RAM holds what their blocks carry, and the program, run on from that state
// on a fresh 48K, reaches its verified end with its bytes intact (and the
// one that waits for a key waits, then finishes once a key is down). The
// tapes of ROM blocks alone stay on the ROM's path, whatever signals lie
// between their blocks. (skoolkit_load_test.cpp holds ours beside SkoolKit's.)
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/loader_tapes/loader_tapes.h"
#include "tests/support/spectrum_roms.h"

namespace nibblewire::testing {
namespace {

using spectrum48::LoadPath;
using spectrum48::SimulatedLoad;

constexpr std::uint64_t kFrame = spectrum48::kFrameTStates;

std::vector<SampleTape> TapesWithOwnLoaders() {
  std::vector<SampleTape> tapes;
  for (const SampleTape& tape : kSampleTapes) {
    if (tape.own_loader) tapes.push_back(tape);
  }
  return tapes;
}

class OwnLoaderTape : public ::testing::TestWithParam<std::tuple<SampleTape, SpectrumRom>> {};

TEST_P(OwnLoaderTape, ArrivesAsItsProgramRunningIntact) {
  const auto& [tape, which] = GetParam();
  const std::optional<std::filesystem::path> rom_path = SpectrumRomPath(which);
  if (!rom_path) GTEST_SKIP() << kNoSinclairRom;
  const std::vector<std::uint8_t> rom = spectrum48::ReadRom(*rom_path);
  const SimulatedLoad load = SimulateSampleLoad(tape, rom);
  ASSERT_EQ(load.path, LoadPath::OwnLoader) << load.reason;
  EXPECT_GT(load.own_reads, 0u);
  const std::vector<LoadedBytes> loaded = LoadedByTape(SampleTapeBlocks(tape));
  ExpectLoaded(loaded, load.ram);

  const auto spectrum = ResumedLoad(load, rom);
  ASSERT_TRUE(spectrum->RunToAddress(ProgramLabel(tape.payload, "verified"), 3 * kFrame))
      << "the program did not check itself intact; PC " << spectrum->Register(regPC);
  EXPECT_EQ(Peek16(spectrum->Memory(), ProgramLabel(tape.payload, "result")),
            Peek16(spectrum->Memory(), ProgramLabel(tape.payload, "check_word")));
  EXPECT_EQ(spectrum->Border(), 4);  // green: intact
  ExpectLoaded(loaded, spectrum->Memory().subspan<0x4000>());

  if (std::string(tape.payload) == "key_payload") {
    const std::uint16_t finished = ProgramLabel(tape.payload, "finished");
    EXPECT_FALSE(spectrum->RunToAddress(finished, 10 * kFrame)) << "it went on with no key down";
    spectrum->keys().Press(spectrum48::kSpace);
    EXPECT_TRUE(spectrum->RunToAddress(finished, 3 * kFrame)) << "a key down did not end its wait";
  }
}

// "turbo_tzx_OpenSe".
std::string TapeAndRomName(const ::testing::TestParamInfo<std::tuple<SampleTape, SpectrumRom>>& param) {
  return SampleTapeName({std::get<0>(param.param), param.index}) + "_" +
         RomTestName({std::get<1>(param.param), param.index});
}

INSTANTIATE_TEST_SUITE_P(SampleTapes, OwnLoaderTape,
                         ::testing::Combine(::testing::ValuesIn(TapesWithOwnLoaders()), kEachRom), TapeAndRomName);

// Loops run ahead to the next edge give the very state that stepping every
// turn gives, on every sample tape.
class SampleTapeOnRom : public ::testing::TestWithParam<std::tuple<SampleTape, SpectrumRom>> {};

TEST_P(SampleTapeOnRom, LoadsTheSameRunAheadOrStepped) {
  const auto& [tape, which] = GetParam();
  const std::optional<std::filesystem::path> rom_path = SpectrumRomPath(which);
  if (!rom_path) GTEST_SKIP() << kNoSinclairRom;
  const std::vector<std::uint8_t> rom = spectrum48::ReadRom(*rom_path);
  spectrum48::SimulatedLoadOptions options;
  options.rom = rom;
  const SimulatedLoad ahead = spectrum48::SimulateLoad(LoaderTapeFile(tape.file), options);
  options.run_ahead = false;
  const SimulatedLoad stepped = spectrum48::SimulateLoad(LoaderTapeFile(tape.file), options);
  EXPECT_EQ(ahead.path, stepped.path);
  EXPECT_EQ(ahead.reason, stepped.reason);
  EXPECT_TRUE(ahead.ram == stepped.ram) << "RAM differs";
  EXPECT_EQ(ahead.registers, stepped.registers);
  EXPECT_EQ(ahead.border, stepped.border);
  EXPECT_EQ(ahead.tstates, stepped.tstates);
  EXPECT_EQ(ahead.tape_tstates, stepped.tape_tstates);
  EXPECT_EQ(ahead.own_reads, stepped.own_reads);
  EXPECT_EQ(ahead.trapped_blocks, stepped.trapped_blocks);
}

INSTANTIATE_TEST_SUITE_P(SampleTapes, SampleTapeOnRom, ::testing::Combine(::testing::ValuesIn(kSampleTapes), kEachRom),
                         TapeAndRomName);

TEST(SimulatedLoad, LeavesTapesOfRomBlocksOnTheRomPath) {
  const std::vector<std::uint8_t> rom = spectrum48::ReadRom(*SpectrumRomPath(SpectrumRom::OpenSe));
  for (const SampleTape& tape : kSampleTapes) {
    if (tape.own_loader) continue;
    SCOPED_TRACE(tape.file);
    const SimulatedLoad load = SimulateSampleLoad(tape, rom);
    EXPECT_EQ(load.path, LoadPath::RomBlocks) << load.reason;
    EXPECT_EQ(load.own_reads, 0u);
  }
}

}  // namespace
}  // namespace nibblewire::testing
