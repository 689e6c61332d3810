// SPDX-License-Identifier: GPL-3.0-or-later
// The sample tapes as the server serves them, with the emulated 48K on
// either ROM: L of a tape whose program has its own loader delivers a
// snapshot that, run on a Spectrum (its own ROM where the Sinclair ROM is
// here), resumes the payload, which finds itself intact; the ROM-timed
// tapes go block by block, byte for byte, the one with signals between its
// blocks after a run, the others without one; and --verbose names the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "machine/spectrum48.h"
#include "server/command_loop.h"
#include "tests/loader_tapes/loader_tapes.h"
#include "tests/snapshot/snapshot_test_fixtures.h"
#include "tests/support/spectrum_roms.h"

namespace nibblewire::testing {
namespace {

using spectrum48::Spectrum48;

// The five blocks on a Spectrum as the BASIC loader leaves it: the screen
// block at 16384, the stub called there, the last block on its tape. Runs
// until the payload passes `verified` (true) or two seconds have gone.
bool ResumesToVerified(const std::vector<Bytes>& blocks, const SampleTape& tape, SpectrumRom rom) {
  Spectrum48 spectrum(spectrum48::ReadRom(*SpectrumRomPath(rom)));
  const auto memory = spectrum.MutableMemory();
  std::copy(blocks.at(3).begin() + 1, blocks.at(3).end() - 1, memory.begin() + 0x4000);
  spectrum.InsertTape({blocks.at(4)});
  spectrum.SetRegister(regSP, 0xFF4A);
  spectrum.SetRegister(regPC, 0x4000);
  const std::uint16_t verified = ProgramLabel(tape.payload, "verified");
  if (!spectrum.RunToAddress(verified, 100 * spectrum48::kFrameTStates)) return false;
  const std::uint16_t result = ProgramLabel(tape.payload, "result");
  const std::uint16_t check_word = ProgramLabel(tape.payload, "check_word");
  EXPECT_EQ(spectrum.Border(), 4);
  EXPECT_EQ(spectrum.Peek(result), spectrum.Peek(check_word));
  EXPECT_EQ(spectrum.Peek(static_cast<std::uint16_t>(result + 1)),
            spectrum.Peek(static_cast<std::uint16_t>(check_word + 1)));
  return true;
}

class ServedSampleTape : public ::testing::TestWithParam<std::tuple<SpectrumRom, SampleTape>> {
 protected:
  void SetUp() override {
    const auto path = SpectrumRomPath(std::get<0>(GetParam()));
    if (!path) GTEST_SKIP() << kNoSinclairRom;
    bench.state().machine.rom = spectrum48::ReadRom(*path);
  }

  SnapshotBench bench;
};

TEST_P(ServedSampleTape, GoesTheWayItsLoaderReads) {
  const SampleTape& tape = std::get<1>(GetParam());
  const std::string file = tape.file;
  const std::string name = file.substr(0, file.find('.')) + (file.ends_with(".tap") ? ".TAP" : ".TZX");
  const Bytes image = LoaderTapeFile(file);
  bench.UseFile(name, image);
  for (int load = 0; load < 2; ++load) {
    bench.state().note = RequestNote{};
    const Delivery delivery = bench.Load([](ServerState& state) { RunCommand(state, 'L'); });
    const std::string line = DescribeRequest('L', bench.state());
    if (tape.own_loader) {
      ASSERT_TRUE(delivery.Full()) << line;
      EXPECT_NE(line.find("as a snapshot: "), std::string::npos) << line;
      // The Spectrum users have runs the Sinclair ROM; without it here, OpenSE stands in.
      const SpectrumRom spectrum_rom =
          SpectrumRomPath(SpectrumRom::Sinclair) ? SpectrumRom::Sinclair : SpectrumRom::OpenSe;
      EXPECT_TRUE(ResumesToVerified(delivery.blocks, tape, spectrum_rom)) << line;
    } else {
      // The first block, as the ROM's LOAD asks for a header: flag, 17 bytes, checksum.
      const std::vector<ReadBlock> blocks = SampleTapeBlocks(tape);
      const auto first = std::find_if(blocks.begin(), blocks.end(), [](const ReadBlock& b) { return !b.data.empty(); });
      ASSERT_NE(first, blocks.end());
      EXPECT_EQ(Bytes(delivery.sent.begin(), delivery.sent.begin() + 19), first->data) << line;
      EXPECT_EQ(line.find("as a snapshot"), std::string::npos) << line;
      if (load == 0) bench.state().CurrentTape.file.Seek(0);  // the same first block again
    }
  }
  const bool runs = tape.own_loader || file == "rom_between_signals.tzx";
  EXPECT_EQ(bench.state().machine.simulations, runs ? 1u : 0u);
  EXPECT_EQ(bench.root().ReadFile(name), image);
}

std::string ServedName(const ::testing::TestParamInfo<std::tuple<SpectrumRom, SampleTape>>& info) {
  return RomTestName({std::get<0>(info.param), info.index}) + "_" +
         SampleTapeName({std::get<1>(info.param), info.index});
}

INSTANTIATE_TEST_SUITE_P(SampleTapes, ServedSampleTape, ::testing::Combine(kEachRom, ::testing::ValuesIn(kSampleTapes)),
                         ServedName);

}  // namespace
}  // namespace nibblewire::testing
