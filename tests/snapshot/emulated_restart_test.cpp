// SPDX-License-Identifier: GPL-3.0-or-later
// The proof that a delivered snapshot really restarts: the blocks run on an
// emulated Z80 (z80ex) as the Spectrum runs them, and when the CPU reaches
// the snapshot's program counter every register but R, the interrupt mode
// and state, SP, the border and RAM from 0x5B00 (and the screen above the
// stub's stack) are the snapshot's, as libspectrum reads them.
#include <gtest/gtest.h>

#include "snapshot/sna_reader.h"
#include "snapshot/z80_reader.h"
#include "tests/snapshot/emulated_spectrum.h"
#include "tests/snapshot/libspectrum_snapshots.h"
#include "tests/snapshot/snapshot_test_fixtures.h"

namespace nibblewire {
namespace {

using testing::Bytes;
using testing::Machine;

std::uint16_t Pair(std::uint8_t high, std::uint8_t low) { return static_cast<std::uint16_t>(high << 8 | low); }

void ExpectRestarted(const testing::RestartOutcome& cpu, const Machine& snapshot) {
  ASSERT_TRUE(cpu.reached);
  EXPECT_EQ(cpu.loads, 1);
  EXPECT_EQ(cpu.af, Pair(snapshot.a, snapshot.f));
  EXPECT_EQ(cpu.bc, snapshot.bc);
  EXPECT_EQ(cpu.de, snapshot.de);
  EXPECT_EQ(cpu.hl, snapshot.hl);
  EXPECT_EQ(cpu.af_, Pair(snapshot.a_, snapshot.f_));
  EXPECT_EQ(cpu.bc_, snapshot.bc_);
  EXPECT_EQ(cpu.de_, snapshot.de_);
  EXPECT_EQ(cpu.hl_, snapshot.hl_);
  EXPECT_EQ(cpu.ix, snapshot.ix);
  EXPECT_EQ(cpu.iy, snapshot.iy);
  EXPECT_EQ(cpu.sp, snapshot.sp);
  EXPECT_EQ(cpu.i, snapshot.i);
  EXPECT_EQ(cpu.im, snapshot.im);
  EXPECT_EQ(cpu.iff1, snapshot.iff ? 1 : 0);
  EXPECT_EQ(cpu.iff2, snapshot.iff ? 1 : 0);
  EXPECT_EQ(cpu.border, snapshot.border);
  // The stub and its stack lie below 0x4060; everything above is the snapshot's.
  EXPECT_TRUE(std::equal(cpu.ram.begin() + 0x60, cpu.ram.end(), snapshot.ram.begin() + 0x60));
}

TEST(EmulatedRestart, DeliveredSnapshotsResumeWithTheirRegistersAndRam) {
  testing::StartLibspectrum();
  struct Case {
    const char* name;
    libspectrum_id_t type;
    const char* file_name;
    void (*reader)(ServerState&);
  };
  const Case cases[] = {
      {"SNA", LIBSPECTRUM_ID_SNAPSHOT_SNA, "GAME.SNA", ReadSnaSnapshot},
      {"Z80", LIBSPECTRUM_ID_SNAPSHOT_Z80, "GAME.Z80", ReadZ80Snapshot},
  };
  for (std::uint32_t seed : {11u, 12u, 13u, 14u, 15u}) {
    Machine machine = testing::RandomMachine(seed);
    // The lowest stack an SNA file may have: its PC at 0x4060, just above
    // the stub's own stack, and SP 0x4062 once the RET has taken it.
    if (seed == 15) machine.sp = 0x4062;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
      const Bytes file = testing::LibspectrumFile(machine, c.type);
      // For SNA, libspectrum reads SP two above the stored one: the RET pops the PC.
      const std::optional<Machine> snapshot = testing::LibspectrumRead(file, c.type);
      ASSERT_TRUE(snapshot.has_value());
      testing::SnapshotBench bench;
      bench.UseFile(c.file_name, file);
      const testing::Delivery delivery = bench.Load(c.reader);
      ASSERT_TRUE(delivery.Full());
      testing::EmulatedSpectrum spectrum;
      ExpectRestarted(spectrum.Restart(delivery.blocks, snapshot->pc), *snapshot);
    }
  }
}

}  // namespace
}  // namespace nibblewire
