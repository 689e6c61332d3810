// SPDX-License-Identifier: GPL-3.0-or-later
// L of a snapshot through the client on each ROM: the four blocks before the
// stub's, the stub's call pointed at the client's cable loader, the last block
// over the cable, and the program resumed on the unmodified 48K with every
// register and RAM from 0x4060 up equal to the file's, as libspectrum reads it
// (below 0x4060 lie the stub and its stack). The machine's program is JR $ with
// interrupts off, so that it stays where it resumed. A last block that is not
// right, by its flag or its checksum, stops the Spectrum with a red border and
// HALT with interrupts off; its program never runs.
#include <gtest/gtest.h>

#include "tests/snapshot/libspectrum_snapshots.h"
#include "tests/spectrum_client/client_session.h"
#include "tests/support/snapshot_blocks.h"

namespace nibblewire::testing {
namespace {

constexpr std::uint16_t kStubResumed = 0x4011;  // the stub after its CALL
constexpr std::uint16_t kStubEnd = 0x4049;

class ClientSnapshot : public OnEachRom {};

TEST_P(ClientSnapshot, ResumesWithTheFilesRegistersAndRam) {
  struct Case {
    const char* name;
    libspectrum_id_t type;
    std::uint32_t seed;
  };
  for (const Case& c : {Case{"GAME.Z80", LIBSPECTRUM_ID_SNAPSHOT_Z80, 3}, Case{"GAME.SNA", LIBSPECTRUM_ID_SNAPSHOT_SNA, 4}}) {
    SCOPED_TRACE(c.name);
    Machine machine = RandomMachine(c.seed);
    machine.iff = false;
    machine.ram.at(machine.pc - 0x4000) = 0x18;  // JR $
    machine.ram.at(machine.pc - 0x4000 + 1) = 0xFE;
    const std::vector<std::uint8_t> file = LibspectrumFile(machine, c.type);
    const std::optional<Machine> expected = LibspectrumRead(file, c.type);
    ASSERT_TRUE(expected);

    ClientSession session(rom_path());
    session.root().WriteFile(c.name, file);
    session.Start();
    EXPECT_EQ(session.Request(std::string("OPEN ") + c.name), kReportOk);
    session.typist().Type("RANDOMIZE USR 60000: REM LOAD \"\"");
    session.typist().Enter();
    emulated::Spectrum48& spectrum = session.spectrum();
    bool stub_ran = false;
    long step = 0;
    for (; step < 400'000'000; ++step) {
      const std::uint16_t pc = spectrum.Register(regPC);
      if (pc >= kStubResumed && pc < kStubEnd) stub_ran = true;
      if (stub_ran && pc == expected->pc) break;
      spectrum.Step();
    }
    ASSERT_TRUE(stub_ran && spectrum.Register(regPC) == expected->pc) << step;
    EXPECT_EQ(spectrum.Register(regAF), expected->a << 8 | expected->f);
    EXPECT_EQ(spectrum.Register(regBC), expected->bc);
    EXPECT_EQ(spectrum.Register(regDE), expected->de);
    EXPECT_EQ(spectrum.Register(regHL), expected->hl);
    EXPECT_EQ(spectrum.Register(regAF_), expected->a_ << 8 | expected->f_);
    EXPECT_EQ(spectrum.Register(regBC_), expected->bc_);
    EXPECT_EQ(spectrum.Register(regDE_), expected->de_);
    EXPECT_EQ(spectrum.Register(regHL_), expected->hl_);
    EXPECT_EQ(spectrum.Register(regIX), expected->ix);
    EXPECT_EQ(spectrum.Register(regIY), expected->iy);
    EXPECT_EQ(spectrum.Register(regSP), expected->sp);
    EXPECT_EQ(spectrum.Register(regI), expected->i);
    EXPECT_EQ(spectrum.Register(regIM), expected->im);
    EXPECT_EQ(spectrum.Register(regIFF1), 0);
    EXPECT_EQ(spectrum.Border(), expected->border);
    const auto memory = spectrum.Memory();
    EXPECT_TRUE(std::equal(memory.begin() + 0x4060, memory.end(), expected->ram.begin() + 0x60));
  }
}

INSTANTIATE_TEST_SUITE_P(Roms, ClientSnapshot, kEachRom, RomTestName);

TEST(ClientSnapshotCheck, ALastBlockThatIsNotRightStopsTheSpectrumVisibly) {
  constexpr std::uint16_t kResume = 0x9000;
  constexpr std::size_t kRest = 1 + 0xFFFF - 0x5B00;  // block 5: the flag's index is 0
  struct Case {
    const char* name;
    std::size_t index;  // in block 5; none for the block as sent
    std::uint8_t flip;
  };
  const Case cases[] = {{"as sent", 0, 0x00},
                        {"flag 0x00", 0, 0xFF},
                        {"a byte taken at full speed", 1 + 0x8000 - 0x5B00, 0x10},
                        {"a byte among the top of RAM's last", 1 + 0xFFF0 - 0x5B00, 0x01},
                        {"the checksum", kRest + 1, 0x80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto blocks = SnapshotBlocks(kResume, 5);
    blocks[4][c.index] ^= c.flip;
    ClientSession session;
    emulated::ScriptedPeer pc;
    session.StartWith(pc);
    ServeSnapshot(pc, blocks);
    session.typist().Type("RANDOMIZE USR 60000: REM LOAD \"\"");
    session.typist().Enter();
    emulated::Spectrum48& spectrum = session.spectrum();
    bool resumed = false;
    for (long step = 0; step < 20'000'000 && !spectrum.Halted() && !resumed; ++step) {
      resumed = spectrum.Register(regPC) == kResume;
      spectrum.Step();
    }
    if (c.flip == 0) {
      EXPECT_TRUE(resumed);
      EXPECT_EQ(spectrum.Border(), 5);
      continue;
    }
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(spectrum.Halted());
    EXPECT_EQ(spectrum.Register(regIFF1), 0);
    EXPECT_EQ(spectrum.Border(), 2);  // red
  }
}

}  // namespace
}  // namespace nibblewire::testing
