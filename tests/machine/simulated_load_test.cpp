// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated load: tapes written here with libspectrum, loaded on the
// emulated 48K by the ROM alone or by tests/machine/edge_loader.asm.
#include "machine/simulated_load.h"

#include <gtest/gtest.h>

#include "machine/tape_deck.h"
#include "tests/machine/tape_images.h"
#include "tests/support/spectrum_roms.h"

namespace nibblewire::testing {
namespace {

using spectrum48::LoadPath;
using spectrum48::SimulatedLoad;
using spectrum48::SimulatedLoadOptions;

const Bytes kTzxHeader{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};

Bytes Payload() { return PatternBytes(256, 19); }

std::uint8_t RamAt(const SimulatedLoad& load, std::uint16_t address) { return load.ram[address - 0x4000]; }

Bytes RamSlice(const SimulatedLoad& load, std::uint16_t address, std::size_t count) {
  return Bytes(load.ram.begin() + (address - 0x4000), load.ram.begin() + (address - 0x4000) + count);
}

// The BASIC loader, the edge loader as code, then the payload at turbo speed.
TzxWriter& OwnLoaderTape(TzxWriter& tape, const EdgeLoaderSetting& setting) {
  AddProgram(tape, LoadAndRunLine());
  AddCode(tape, EdgeLoader(NIBBLEWIRE_EDGE_LOADER, setting, 258));
  return tape.Turbo(0xFF, Payload());
}

class SimulatedLoadOnEachRom : public OnEachRom {
 protected:
  SimulatedLoad Load(const Bytes& image, SimulatedLoadOptions options = {}) {
    rom_ = spectrum48::ReadRom(rom_path());
    options.rom = rom_;
    return spectrum48::SimulateLoad(image, options);
  }
  std::vector<std::uint8_t> rom_;
};

void ExpectPayloadLoaded(const SimulatedLoad& load) {
  EXPECT_EQ(RamAt(load, kLoaderResult), 0x55) << "the edge loader failed";
  EXPECT_EQ(RamSlice(load, kPayloadAddress, 256), Payload());
  unsigned sum = 0;
  const Bytes block = TapBlock(0xFF, Payload());
  for (std::size_t i = 2; i < block.size(); ++i) sum += block[i];
  EXPECT_EQ(RamAt(load, kLoaderResult + 1) | RamAt(load, kLoaderResult + 2) << 8, sum & 0xFFFF);
}

// Both the loader's own edge routine and the ROM's LD-EDGE-1 called from its
// loop are the program's own reading; the stop block ends the tape before the
// long tone after it.
TEST_P(SimulatedLoadOnEachRom, OwnLoaderDeliversItsState) {
  for (const auto& setting : {kOwnEdge, kRomEdge}) {
    SCOPED_TRACE(setting.edge_routine == 0 ? "own edge routine" : "ROM's LD-EDGE-1");
    TzxWriter tape;
    OwnLoaderTape(tape, setting).Block(LIBSPECTRUM_TAPE_BLOCK_STOP48).Tone(2168, 60000);
    int asked = 0;
    SimulatedLoadOptions options;
    options.deliverable = [&](const spectrum48::CpuRegisters&, std::span<const std::uint8_t, 0x10000>, std::string&) {
      return ++asked > 0;
    };
    const SimulatedLoad load = Load(tape.Write(), options);
    ASSERT_EQ(load.path, LoadPath::OwnLoader) << load.reason;
    ExpectPayloadLoaded(load);
    EXPECT_GT(load.own_reads, 1000u);
    EXPECT_EQ(load.trapped_blocks, 4u);  // the two headers and their data
    EXPECT_EQ(asked, 1);
    // Taken back in BASIC, after RANDOMIZE USR returned.
    EXPECT_LT(load.registers.pc, 0x4000);
    EXPECT_TRUE(load.registers.iff1);
    // Stopped at the stop block: the tone after it (37 s) never played.
    EXPECT_LT(load.tstates, 30 * spectrum48::kTStatesPerSecond);
    EXPECT_GT(load.tape_tstates, 4 * 2 * spectrum48::kTStatesPerSecond);  // the four ROM blocks' pilots at least
  }
}

// The ROM reads every block: standard blocks the trap takes, a CSW recording
// and a pure tone that nothing else reads, and a block split into tone, sync
// pulses and pure data at the ROM's timings, which LD-BYTES reads edge by
// edge. LOAD "" CODE enters LD-BYTES in the tone, so the code's header is
// read edge by edge too.
TEST_P(SimulatedLoadOnEachRom, RomReadBlocksKeepBlockByBlockLoading) {
  const Bytes code = PatternBytes(300, 7);
  TzxWriter program;
  AddProgram(program, BasicLine({0xEF, '"', '"', 0xAF}));  // 10 LOAD "" CODE
  TzxWriter tape;
  tape.Tone(1000, 3000);
  tape.Rom(0x00, Header(3, "code", 300, 0x9000, 32768));
  tape.Tone(2168, 3223).Pulses({667, 735}).PureData(0xFF, code, 855, 1710);
  const Bytes program_blocks = program.Write(), blocks = tape.Write();
  // 2,000 pulses of 20 samples at 44,100 Hz (1,587 T-states), a tone no loader here looks for.
  const Bytes csw = CswBlock(100, 44100, 1, 2000, Bytes(2000, 20));
  const SimulatedLoad load = Load(Join({program_blocks, csw, Bytes(blocks.begin() + kTzxHeader.size(), blocks.end())}));
  ASSERT_EQ(load.path, LoadPath::RomBlocks) << load.reason;
  EXPECT_EQ(load.own_reads, 0u);
  EXPECT_EQ(load.trapped_blocks, 2u);
  EXPECT_EQ(RamSlice(load, 0x9000, 300), code);
}

INSTANTIATE_TEST_SUITE_P(Roms, SimulatedLoadOnEachRom, kEachRom, RomTestName);

SimulatedLoad LoadOnOpenSe(const Bytes& image, SimulatedLoadOptions options = {}) {
  const auto rom = spectrum48::ReadRom(*SpectrumRomPath(SpectrumRom::OpenSe));
  options.rom = rom;
  return spectrum48::SimulateLoad(image, options);
}

TEST(SimulatedLoad, RefusesWhatA48KCannotLoad) {
  // 10 OUT 32765,17: RAM bank 1 paged in.
  Bytes out{0xDF};
  for (const auto& part : {BasicNumber(32765), Bytes{','}, BasicNumber(17)})
    out.insert(out.end(), part.begin(), part.end());
  TzxWriter paging;
  AddProgram(paging, BasicLine(out)).Tone(1000, 100);
  TzxWriter halt;
  AddCode(AddProgram(halt, LoadAndRunLine()), {0xF3, 0x76}).Tone(1000, 100);  // DI; HALT
  TzxWriter endless;                                                          // the loader never sees its block
  AddCode(AddProgram(endless, LoadAndRunLine()), EdgeLoader(NIBBLEWIRE_EDGE_LOADER, kOwnEdge, 256)).Tone(5000, 60000);
  const Bytes cut = [] {
    TzxWriter tape;
    Bytes image = tape.Turbo(0xFF, Payload()).Write();
    image.resize(image.size() - 10);
    return image;
  }();
  // Two pulses of no length, then a jump back to them: edges for ever at one T-state.
  const Bytes looping = Join(
      {Bytes{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}, Bytes{0x13, 2, 0, 0, 0, 0}, Bytes{0x23, 0xFF, 0xFF}});
  struct Case {
    const char* what;
    Bytes image;
    std::string reason;
  };
  const Case cases[] = {
      {"looping", looping, "the tape's pulses are too short for any loader"},
      {"CSW short of its pulses", Join({kTzxHeader, Bytes{0x18, 10, 0, 0, 0, 0, 0, 0x44, 0xAC, 0, 1, 1, 0, 0, 0}}),
       "the tape cannot be played: the CSW recording in block 1 holds 0 pulses, not the 1 it states"},
      {"paging", paging.Write(), "needs a 128K machine"},
      {"halt", halt.Write(), "ran into a HALT with interrupts off"},
      {"endless", endless.Write(), "never finished loading"},
      {"cut TZX", cut, "the tape is cut short"},
      {"cut TAP", Bytes{0x13, 0x00, 0x00, 0x03}, "the tape is cut short"},
      {"empty TAP", Bytes{}, "the tape holds no blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedLoadOptions options;
    options.max_tstates = 30 * spectrum48::kTStatesPerSecond;  // the endless tone is 86 s
    const SimulatedLoad load = LoadOnOpenSe(c.image, options);
    EXPECT_EQ(load.path, LoadPath::NotLoadable);
    EXPECT_EQ(load.reason, c.reason);
    // Only a block nothing here plays leaves the tape unjudged.
    EXPECT_EQ(load.unplayable, c.reason.starts_with("the tape cannot be played"));
    EXPECT_LE(load.tstates, 40 * spectrum48::kTStatesPerSecond);
  }
}

// Asked frame by frame for two seconds, then the last refusal names why.
TEST(SimulatedLoad, StateNeverDeliverableIsNotLoadable) {
  TzxWriter tape;
  int asked = 0;
  SimulatedLoadOptions options;
  options.deliverable = [&](const spectrum48::CpuRegisters&, std::span<const std::uint8_t, 0x10000>,
                            std::string& why_not) {
    why_not = "refusal " + std::to_string(++asked);
    return false;
  };
  const SimulatedLoad load = LoadOnOpenSe(OwnLoaderTape(tape, kOwnEdge).Write(), options);
  EXPECT_EQ(load.path, LoadPath::NotLoadable);
  EXPECT_EQ(asked, 101);  // at once, then after each of 100 frames
  EXPECT_EQ(load.reason, "not deliverable: refusal 101");
  ExpectPayloadLoaded(load);
}

// libspectrum hangs on a pulse sequence of no pulses and refuses a block ID
// it does not know; both are skipped, as a player should.
TEST(SimulatedLoad, BlocksWithoutSignalThatLibspectrumMishandlesAreSkipped) {
  TzxWriter tape;
  const Bytes blocks = AddCode(tape, PatternBytes(100, 3), 0x9000).Write();
  const Bytes image = Join({kTzxHeader, Bytes{0x13, 0}, Bytes{0x99, 2, 0, 0, 0, 0xAA, 0xBB},
                            Bytes(blocks.begin() + kTzxHeader.size(), blocks.end())});
  const SimulatedLoad load = LoadOnOpenSe(image);
  ASSERT_EQ(load.path, LoadPath::RomBlocks) << load.reason;
  EXPECT_EQ(RamSlice(load, 0x9000, 100), PatternBytes(100, 3));
}

TEST(SimulatedLoad, LoadsCodeWithLoadCodeWhenTheFirstHeaderIsBytes) {
  TzxWriter tape;
  AddCode(tape, PatternBytes(100, 3), 0x9000).Tone(1000, 100);
  const SimulatedLoad load = LoadOnOpenSe(tape.Write());
  ASSERT_EQ(load.path, LoadPath::RomBlocks) << load.reason;
  EXPECT_EQ(RamSlice(load, 0x9000, 100), PatternBytes(100, 3));
}

TEST(SimulatedLoad, NeedsSimulationOnlyForSignalsTheRomDoesNotMake) {
  const Bytes header = Header(0, "x", 1, 0, 0);
  struct Case {
    const char* what;
    Bytes image;
    bool needs;
  };
  const auto tzx = [](auto add) {
    TzxWriter tape;
    add(tape);
    return tape.Write();
  };
  const Bytes rom_turbo_cut = [&] {
    Bytes image = tzx([&](TzxWriter& t) { t.Rom(0, header).Turbo(0xFF, Payload()); });
    image.resize(image.size() - 10);
    return image;
  }();
  const Case cases[] = {
      {"TAP", TapBlock(0, header), false},
      {"not a tape", Bytes{'Z', 'X', 'T'}, false},
      {"standard blocks", tzx([&](TzxWriter& t) { t.Rom(0, header).Rom(0xFF, Payload()); }), false},
      {"turbo at the ROM's timings", tzx([&](TzxWriter& t) {
         t.Turbo(0, header, 2168, 8063, 667, 735, 855, 1710).Turbo(0xFF, Payload(), 2168, 3223, 667, 735, 855, 1710);
       }),
       false},
      {"no-signal blocks", tzx([&](TzxWriter& t) {
         t.Block(LIBSPECTRUM_TAPE_BLOCK_GROUP_START).Rom(0, header).Block(LIBSPECTRUM_TAPE_BLOCK_GROUP_END);
         t.Block(LIBSPECTRUM_TAPE_BLOCK_STOP48);
       }),
       false},
      {"turbo at other timings", tzx([&](TzxWriter& t) { t.Rom(0, header).Turbo(0xFF, Payload()); }), true},
      {"turbo with a short pilot",
       tzx([&](TzxWriter& t) { t.Turbo(0xFF, Payload(), 2168, 1000, 667, 735, 855, 1710); }), true},
      {"pure tone", tzx([&](TzxWriter& t) { t.Rom(0, header).Tone(2168, 100); }), true},
      {"pulses", tzx([&](TzxWriter& t) {
         t.Pulses({667, 735});
       }),
       true},
      {"pure data", tzx([&](TzxWriter& t) { t.PureData(0xFF, Payload(), 855, 1710); }), true},
      {"cut short in the turbo block", rom_turbo_cut, false},
      {"retired blocks of their own lengths before a tone",
       Join({kTzxHeader, Bytes{0x34, 0, 0, 0, 0, 0, 0, 0, 0x18}, Bytes{0x40, 0, 1, 0, 0, 0x18},
             Bytes{0x12, 0x78, 0x08, 0x10, 0x00}}),
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spectrum48::NeedsSimulation(c.image), c.needs) << c.what;
  }
}

}  // namespace
}  // namespace nibblewire::testing
