// SPDX-License-Identifier: GPL-3.0-or-later
#include "snapshot/loaded_state_image.h"

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>

namespace nibblewire {
namespace {

// The bytes the stub and its own stack take: 0x4000 up to the stub's SP.
constexpr std::uint16_t kStubFirst = 0x4000;
constexpr std::uint16_t kStubStackTop = 0x4060;
static_assert(kStubFirst + kJumpStubLength <= kStubStackTop);

// CHANS: the address of the channel table, whose entries are an output
// routine, an input routine and a letter; 0x80 ends the table.
constexpr std::uint16_t kChansVariable = 23631;
constexpr std::size_t kChannelEntry = 5;
constexpr std::size_t kStandardChannels = 4;
constexpr std::uint8_t kChannelTableEnd = 0x80;

// The channel data the Sinclair ROM copies to CHANS at start-up, at 0x15AF:
// K PRINT-OUT/KEY-INPUT, S PRINT-OUT/REPORT-J, R ADD-CHAR/REPORT-J,
// P PRINT-OUT/REPORT-J.
constexpr std::uint16_t kSinclairChannelData = 0x15AF;
struct ChannelRoutines {
  std::uint8_t letter;
  std::uint16_t output;
  std::uint16_t input;
};
constexpr std::array<ChannelRoutines, kStandardChannels> kSinclairChannels = {{
    {'K', 0x09F4, 0x10A8},
    {'S', 0x09F4, 0x15C4},
    {'R', 0x0F81, 0x15C4},
    {'P', 0x09F4, 0x15C4},
}};

constexpr std::uint8_t Low(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }
constexpr std::uint8_t High(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }

std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Whether the bytes at at hold a whole standard channel table in the
// Sinclair ROM's order (K, S, R, P, then the end mark).
bool HoldsChannelData(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at + kStandardChannels * kChannelEntry >= bytes.size()) return false;
  for (std::size_t i = 0; i < kStandardChannels; ++i) {
    if (bytes[at + i * kChannelEntry + 4] != kSinclairChannels[i].letter) return false;
  }
  return bytes[at + kStandardChannels * kChannelEntry] == kChannelTableEnd;
}

// A ROM's own channel data: where the Sinclair ROM keeps them, or else the
// first place in the ROM that holds such a table.
std::optional<std::array<ChannelRoutines, kStandardChannels>> RomChannels(std::span<const std::uint8_t> rom) {
  std::optional<std::size_t> found;
  if (HoldsChannelData(rom, kSinclairChannelData)) {
    found = kSinclairChannelData;
  } else {
    for (std::size_t at = 0; at + kStandardChannels * kChannelEntry < rom.size() && !found; ++at) {
      if (HoldsChannelData(rom, at)) found = at;
    }
  }
  if (!found) return std::nullopt;
  std::array<ChannelRoutines, kStandardChannels> channels{};
  for (std::size_t i = 0; i < kStandardChannels; ++i) {
    const std::size_t entry = *found + i * kChannelEntry;
    channels[i] = {rom[entry + 4], Word(rom, entry), Word(rom, entry + 2)};
  }
  return channels;
}

}  // namespace

MachineRom JudgeMachineRom(std::span<const std::uint8_t> rom) {
  const auto channels = RomChannels(rom);
  if (!channels || !HoldsChannelData(rom, kSinclairChannelData)) return MachineRom::Foreign;
  for (std::size_t i = 0; i < kStandardChannels; ++i) {
    if ((*channels)[i].output != kSinclairChannels[i].output || (*channels)[i].input != kSinclairChannels[i].input) {
      return MachineRom::Foreign;
    }
  }
  return MachineRom::Sinclair;
}

SnapshotRegisters LoadedStateRegisters(const spectrum48::CpuRegisters& cpu, std::uint8_t border) {
  SnapshotRegisters r;
  r.A = High(cpu.af);
  r.F = Low(cpu.af);
  r.BC = cpu.bc;
  r.DE = cpu.de;
  r.HL = cpu.hl;
  r.AltA = High(cpu.af_);
  r.AltF = Low(cpu.af_);
  r.AltBC = cpu.bc_;
  r.AltDE = cpu.de_;
  r.AltHL = cpu.hl_;
  r.IX = cpu.ix;
  r.IY = cpu.iy;
  r.SP = cpu.sp;
  r.PC = cpu.pc;
  r.I = cpu.i;
  r.InterruptMode = cpu.im;
  // IFF1 is what the EI or DI at the stub's end sets; a state taken between
  // instructions has IFF2 equal to it but inside an NMI, which never comes.
  r.InterruptsEnabled = cpu.iff1;
  r.Border = border;
  r.Resume = ResumeKind::Jump;
  return r;
}

ImageRefusal LoadedStateRefusal(const spectrum48::CpuRegisters& cpu, MachineRom rom) {
  if (cpu.pc >= kStubFirst && cpu.pc < kStubStackTop) return SnapshotRefusal::CounterInStub;
  // The word at SP (the next return address) must lie above the stub's bytes.
  if (cpu.sp >= kStubFirst - 1 && cpu.sp < kStubStackTop) return SnapshotRefusal::StackInStub;
  if (rom == MachineRom::Foreign && cpu.pc < kStubFirst) return SnapshotRefusal::CounterInForeignRom;
  return std::nullopt;
}

int RewriteChannelRoutines(std::span<std::uint8_t, 49152> ram, std::span<const std::uint8_t> rom) {
  const auto ram_word = [&](std::size_t address) { return Word(ram, address - kStubFirst); };
  const auto own = RomChannels(rom);
  if (!own) return 0;
  const std::uint16_t chans = ram_word(kChansVariable);
  int written = 0;
  for (std::size_t i = 0; i < kStandardChannels; ++i) {
    const std::size_t entry = std::size_t{chans} + i * kChannelEntry;
    // A table that a program moved to the top of RAM, or into the ROM, is
    // left as it stands.
    if (entry < kStubFirst || entry + kChannelEntry > 0x10000) break;
    const std::size_t at = entry - kStubFirst;
    if (ram[at] == kChannelTableEnd) break;
    const std::uint8_t letter = ram[at + 4];
    for (std::size_t k = 0; k < kStandardChannels; ++k) {
      if ((*own)[k].letter != letter) continue;
      for (const auto& [offset, theirs, sinclair] :
           {std::tuple{std::size_t{0}, (*own)[k].output, kSinclairChannels[k].output},
            std::tuple{std::size_t{2}, (*own)[k].input, kSinclairChannels[k].input}}) {
        if (Word(ram, at + offset) != theirs || theirs == sinclair) continue;
        ram[at + offset] = Low(sinclair);
        ram[at + offset + 1] = High(sinclair);
        ++written;
      }
    }
  }
  return written;
}

void BuildLoadedStateImage(TransferSpan buffer, const spectrum48::CpuRegisters& cpu,
                           std::span<const std::uint8_t, 49152> ram, std::uint8_t border,
                           std::span<const std::uint8_t> rom) {
  const auto image = std::span<std::uint8_t, kImageLength>(buffer.data() + kImageFirst, kImageLength);
  std::copy(ram.begin(), ram.end(), image.begin());
  if (JudgeMachineRom(rom) == MachineRom::Foreign) RewriteChannelRoutines(image, rom);
  BuildRestartStub(buffer, LoadedStateRegisters(cpu, border));
}

}  // namespace nibblewire
