// SPDX-License-Identifier: GPL-3.0-or-later
// The image of a machine state that a simulated tape load left: the state
// the stub may resume and the one it may not; the channel table that a
// foreign ROM (OpenSE BASIC) filled in, which the image carries with the
// Sinclair ROM's routines, while the Sinclair ROM's own state goes out as it
// is; and a delivered state that restarts on the emulated 48K with every
// register the machine had.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "machine/spectrum48.h"
#include "snapshot/loaded_state_image.h"
#include "snapshot/snapshot_delivery.h"
#include "tests/snapshot/emulated_spectrum.h"
#include "tests/snapshot/libspectrum_snapshots.h"
#include "tests/snapshot/snapshot_test_fixtures.h"
#include "tests/support/spectrum_roms.h"

namespace nibblewire {
namespace {

using spectrum48::CpuRegisters;
using testing::Bytes;
using testing::SpectrumRom;

constexpr std::uint16_t kChans = 23631;
// The channel table the Sinclair ROM sets up: K, S, R and P with their
// output and input routines, then the end mark.
constexpr std::array<std::uint8_t, 21> kSinclairChannelTable = {0xF4, 0x09, 0xA8, 0x10, 'K',  0xF4, 0x09,
                                                                0xC4, 0x15, 'S',  0x81, 0x0F, 0xC4, 0x15,
                                                                'R',  0xF4, 0x09, 0xC4, 0x15, 'P',  0x80};

std::vector<std::uint8_t> Rom(SpectrumRom rom) { return spectrum48::ReadRom(*testing::SpectrumRomPath(rom)); }

// The 48K RAM of the ROM's editor, just booted.
std::array<std::uint8_t, 49152> BootedRam(const std::vector<std::uint8_t>& rom) {
  spectrum48::Spectrum48 spectrum(rom);
  EXPECT_TRUE(spectrum.RunUntilWaitingForKey(500));
  std::array<std::uint8_t, 49152> ram{};
  std::copy(spectrum.Memory().begin() + 0x4000, spectrum.Memory().end(), ram.begin());
  return ram;
}

std::uint16_t Chans(std::span<const std::uint8_t> ram) {
  return static_cast<std::uint16_t>(ram[kChans - 0x4000] | ram[kChans + 1 - 0x4000] << 8);
}

Bytes ChannelTable(std::span<const std::uint8_t> ram) {
  const std::size_t at = Chans(ram) - 0x4000u;
  return Bytes(ram.begin() + static_cast<std::ptrdiff_t>(at), ram.begin() + static_cast<std::ptrdiff_t>(at + 21));
}

// The image BuildLoadedStateImage makes, from 0x4000.
Bytes BuiltImage(const CpuRegisters& cpu, std::span<const std::uint8_t, 49152> ram,
                 const std::vector<std::uint8_t>& rom) {
  auto buffer = std::make_unique<std::array<std::uint8_t, kTransferBufferSize>>();
  BuildLoadedStateImage(*buffer, cpu, ram, 7, rom);
  return Bytes(buffer->begin() + kImageFirst, buffer->begin() + kImageLast + 1);
}

TEST(LoadedStateImage, RefusesAStateTheStubWouldOverwriteOrAForeignRomRuns) {
  struct Case {
    std::uint16_t pc, sp;
    MachineRom rom;
    std::optional<SnapshotRefusal> refusal;
  };
  const Case cases[] = {
      {0x8000, 0xFF00, MachineRom::Foreign, std::nullopt},
      {0x4060, 0x0000, MachineRom::Foreign, std::nullopt},  // the first push lands at 0xFFFE
      {0x8000, 0x4060, MachineRom::Foreign, std::nullopt},  // just above the stub's stack
      {0x4000, 0xFF00, MachineRom::Sinclair, SnapshotRefusal::CounterInStub},
      {0x405F, 0xFF00, MachineRom::Sinclair, SnapshotRefusal::CounterInStub},
      {0x8000, 0x405F, MachineRom::Sinclair, SnapshotRefusal::StackInStub},
      {0x8000, 0x4000, MachineRom::Sinclair, SnapshotRefusal::StackInStub},
      {0x8000, 0x3FFF, MachineRom::Sinclair, SnapshotRefusal::StackInStub},  // its high byte at 0x4000
      {0x0038, 0xFF00, MachineRom::Foreign, SnapshotRefusal::CounterInForeignRom},
      {0x3FFF, 0xFF00, MachineRom::Foreign, SnapshotRefusal::CounterInForeignRom},
      {0x0038, 0xFF00, MachineRom::Sinclair, std::nullopt},  // the Spectrum's own ROM
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "PC " << c.pc << " SP " << c.sp);
    CpuRegisters cpu;
    cpu.pc = c.pc;
    cpu.sp = c.sp;
    EXPECT_EQ(LoadedStateRefusal(cpu, c.rom), c.refusal);
  }
}

TEST(LoadedStateImage, OpenSeChannelRoutinesGoOutAsTheSinclairRoms) {
  const std::vector<std::uint8_t> opense = Rom(SpectrumRom::OpenSe);
  ASSERT_EQ(JudgeMachineRom(opense), MachineRom::Foreign);
  EXPECT_EQ(JudgeMachineRom(std::vector<std::uint8_t>(16384, 0xFF)), MachineRom::Foreign);
  std::array<std::uint8_t, 49152> ram = BootedRam(opense);
  ASSERT_NE(ChannelTable(ram), Bytes(kSinclairChannelTable.begin(), kSinclairChannelTable.end()));
  CpuRegisters cpu;
  cpu.pc = 0x8000;
  cpu.sp = 0xFF00;
  const Bytes image = BuiltImage(cpu, ram, opense);
  EXPECT_EQ(ChannelTable(image), Bytes(kSinclairChannelTable.begin(), kSinclairChannelTable.end()));
  // Nothing else changed above the stub's bytes.
  Bytes expected(ram.begin(), ram.end());
  const std::size_t table = Chans(ram) - 0x4000u;
  std::copy(kSinclairChannelTable.begin(), kSinclairChannelTable.end(),
            expected.begin() + static_cast<std::ptrdiff_t>(table));
  EXPECT_TRUE(std::equal(image.begin() + 0x60, image.end(), expected.begin() + 0x60));

  // A channel a program pointed at a routine of its own keeps it: K's output here.
  ram[table] = 0x00;
  ram[table + 1] = 0x80;
  const Bytes own = ChannelTable(BuiltImage(cpu, ram, opense));
  EXPECT_EQ(own[0], 0x00);
  EXPECT_EQ(own[1], 0x80);
  EXPECT_TRUE(std::equal(own.begin() + 2, own.end(), kSinclairChannelTable.begin() + 2));
}

TEST(LoadedStateImage, TheSinclairRomsStateGoesOutAsItIs) {
  const std::optional<std::filesystem::path> path = testing::SpectrumRomPath(SpectrumRom::Sinclair);
  if (!path) GTEST_SKIP() << testing::kNoSinclairRom;
  const std::vector<std::uint8_t> sinclair = Rom(SpectrumRom::Sinclair);
  ASSERT_EQ(JudgeMachineRom(sinclair), MachineRom::Sinclair);
  const std::array<std::uint8_t, 49152> ram = BootedRam(sinclair);
  EXPECT_EQ(ChannelTable(ram), Bytes(kSinclairChannelTable.begin(), kSinclairChannelTable.end()));
  CpuRegisters cpu;
  cpu.pc = 0x8000;
  cpu.sp = 0xFF00;
  const Bytes image = BuiltImage(cpu, ram, sinclair);
  EXPECT_TRUE(std::equal(image.begin() + 0x60, image.end(), ram.begin() + 0x60));
}

// Each register the machine held, through the five blocks and the stub.
TEST(LoadedStateImage, ADeliveredStateRestartsWithTheMachinesRegisters) {
  const std::vector<std::uint8_t> opense = Rom(SpectrumRom::OpenSe);
  for (std::uint32_t seed : {21u, 22u, 23u}) {
    SCOPED_TRACE(seed);
    const testing::Machine machine = testing::RandomMachine(seed);
    CpuRegisters cpu;
    cpu.af = static_cast<std::uint16_t>(machine.a << 8 | machine.f);
    cpu.af_ = static_cast<std::uint16_t>(machine.a_ << 8 | machine.f_);
    cpu.bc = machine.bc, cpu.de = machine.de, cpu.hl = machine.hl;
    cpu.bc_ = machine.bc_, cpu.de_ = machine.de_, cpu.hl_ = machine.hl_;
    cpu.ix = machine.ix, cpu.iy = machine.iy, cpu.sp = machine.sp, cpu.pc = machine.pc;
    cpu.i = machine.i, cpu.im = machine.im, cpu.iff1 = cpu.iff2 = machine.iff;
    ASSERT_FALSE(LoadedStateRefusal(cpu, MachineRom::Foreign));
    std::array<std::uint8_t, 49152> ram{};
    std::copy(machine.ram.begin(), machine.ram.end(), ram.begin());
    testing::SnapshotBench bench;
    const testing::Delivery delivery = bench.Load([&](ServerState& state) {
      BuildLoadedStateImage(state.TransferBuffer, cpu, ram, machine.border, opense);
      DeliverSnapshot(state.port, state.TransferBuffer, Loadable::Yes);
    });
    ASSERT_TRUE(delivery.Full());
    testing::EmulatedSpectrum spectrum;
    const testing::RestartOutcome outcome = spectrum.Restart(delivery.blocks, machine.pc);
    ASSERT_TRUE(outcome.reached);
    for (const auto& [got, want] : {std::pair{outcome.af, cpu.af},
                                    {outcome.bc, cpu.bc},
                                    {outcome.de, cpu.de},
                                    {outcome.hl, cpu.hl},
                                    {outcome.af_, cpu.af_},
                                    {outcome.bc_, cpu.bc_},
                                    {outcome.de_, cpu.de_},
                                    {outcome.hl_, cpu.hl_},
                                    {outcome.ix, cpu.ix},
                                    {outcome.iy, cpu.iy},
                                    {outcome.sp, cpu.sp}}) {
      EXPECT_EQ(got, want);
    }
    EXPECT_EQ(outcome.i, cpu.i);
    EXPECT_EQ(outcome.im, cpu.im);
    EXPECT_EQ(outcome.iff1, cpu.iff1);
    EXPECT_EQ(outcome.border, machine.border);
  }
}

}  // namespace
}  // namespace nibblewire
