// SPDX-License-Identifier: GPL-3.0-or-later
// L on a .TZX that the server runs on the emulated 48K: tapes whose program
// never finishes loading, pages 128K memory or is cut short get the snapshot
// path's loader marked bad (the Spectrum reports a tape loading error), with
// the reason in the request's line, the image as it was and the server
// serving on; what the first L found is kept while the file stays the same,
// whatever O and L come after; and without a ROM such a tape is refused the
// same way, saying how to get one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "machine/spectrum48.h"
#include "server/command_loop.h"
#include "tests/snapshot/snapshot_test_fixtures.h"
#include "tests/support/spectrum_roms.h"
#include "tests/support/tap_builder.h"

namespace nibblewire {
namespace {

using testing::Bytes;
using testing::Join;
using testing::TapBlock;

const Bytes kTzxHeader = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};

// A standard-speed block: ID, pause, length, then a TAP block's flag, data and checksum.
Bytes StandardBlock(std::uint8_t flag, const Bytes& data) {
  const Bytes tap = TapBlock(flag, data);
  return Join({{0x10, 0xE8, 0x03}, tap});
}

// A pure tone: pulses of the ROM's pilot length, count of them.
Bytes PureTone(std::uint16_t count) {
  return {0x12, 0x78, 0x08, static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)};
}

// A BASIC program's header and its data block, run from line 10 once loaded.
Bytes ProgramBlocks(const Bytes& program) {
  const auto length = static_cast<std::uint16_t>(program.size());
  const auto low = static_cast<std::uint8_t>(length & 0xFF);
  const auto high = static_cast<std::uint8_t>(length >> 8);
  const Bytes header = {0x00, 'p', 'r', 'o', 'g', ' ', ' ', ' ', ' ', ' ', ' ', low, high, 10, 0, low, high};
  return Join({StandardBlock(0x00, header), StandardBlock(0xFF, program)});
}

// 10 OUT 32765,17: bank 1 paged in at 0xC000 through the 128K's paging port.
const Bytes kPagingProgram = {0x00, 0x0A, 22,   0,   0xDF, '3', '2',  '7',  '6',  '5',  0x0E, 0x00, 0x00,
                              0xFD, 0x7F, 0x00, ',', '1',  '7', 0x0E, 0x00, 0x00, 0x11, 0x00, 0x00, 0x0D};

class OwnLoaderTape : public ::testing::Test {
 protected:
  OwnLoaderTape() {
    bench.state().machine.rom = spectrum48::ReadRom(*testing::SpectrumRomPath(testing::SpectrumRom::OpenSe));
    // Ten seconds of the Spectrum's time stand for the twenty minutes.
    bench.state().machine.max_tstates = 10 * 3'500'000;
  }

  // One L of the current image, and the line --verbose writes for it.
  testing::Delivery Load() {
    bench.state().note = RequestNote{};
    const testing::Delivery delivery = bench.Load([](ServerState& state) { RunCommand(state, 'L'); });
    line = DescribeRequest('L', bench.state());
    return delivery;
  }

  testing::SnapshotBench bench;
  std::string line;
};

TEST_F(OwnLoaderTape, TapesThatCannotBeLoadedGetTheLoaderMarkedBadAndTheServerServesOn) {
  const Bytes cut = Join({PureTone(200), ProgramBlocks(kPagingProgram)});
  struct Case {
    const char* name;
    Bytes image;
    const char* reason;
  };
  const Case cases[] = {
      // A pilot tone of some forty seconds that the ROM's loader waits out.
      {"NEVER.TZX", Join({kTzxHeader, PureTone(65535), PureTone(65535)}), "never finished loading"},
      {"PAGER.TZX", Join({kTzxHeader, PureTone(200), ProgramBlocks(kPagingProgram)}), "needs a 128K machine"},
      {"CUT.TZX", Join({kTzxHeader, Bytes(cut.begin(), cut.end() - 12)}), "cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bench.UseFile(c.name, c.image);
    for (int load = 0; load < 2; ++load) {
      const testing::Delivery delivery = Load();
      EXPECT_TRUE(delivery.LoaderOnly());
      EXPECT_NE(line.find("not loadable: "), std::string::npos) << line;
      EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    }
    EXPECT_EQ(bench.root().ReadFile(c.name), c.image);
  }
  EXPECT_EQ(bench.state().machine.simulations, 3u);
}

TEST_F(OwnLoaderTape, WhatTheFirstLoadFoundIsKeptUntilTheFileChanges) {
  const Bytes image = Join({kTzxHeader, PureTone(65535), PureTone(65535)});
  bench.UseFile("NEVER.TZX", image);
  EXPECT_TRUE(Load().LoaderOnly());
  EXPECT_TRUE(Load().LoaderOnly());
  bench.UseFile("OTHER.TAP", TapBlock(0xFF, {1, 2, 3}));
  // O of the same tape again: its file as it was.
  bench.state().CurrentTape.file.Close();
  bench.state().CurrentTape.name = "NEVER.TZX";
  OpenCurrentTapeFile(bench.state());
  EXPECT_TRUE(Load().LoaderOnly());
  EXPECT_EQ(bench.state().machine.simulations, 1u);

  // The same bytes written again are a new modification: run once more.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  bench.UseFile("NEVER.TZX", image);
  EXPECT_TRUE(Load().LoaderOnly());
  EXPECT_EQ(bench.state().machine.simulations, 2u);
}

TEST_F(OwnLoaderTape, WithoutARomSuchATapeIsRefusedSayingHowToGetOne) {
  bench.state().machine.rom.clear();
  bench.state().machine.problem = "no ROM for the emulated 48K: install opense-basic, or give --rom FILE";
  const Bytes image = Join({kTzxHeader, PureTone(200), ProgramBlocks(kPagingProgram)});
  bench.UseFile("PAGER.TZX", image);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(Load().LoaderOnly());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("install opense-basic"), std::string::npos) << said;
  EXPECT_NE(line.find("install opense-basic"), std::string::npos) << line;
  EXPECT_EQ(bench.state().machine.simulations, 0u);
}

}  // namespace
}  // namespace nibblewire
