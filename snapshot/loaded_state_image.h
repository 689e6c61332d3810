// SPDX-License-Identifier: GPL-3.0-or-later
// The MemoryImage of a machine state that a simulated tape load left on the
// emulated 48K: its registers and 48K of RAM, with the RestartStub written
// over the first bytes, resumed by JP at the program counter. The same
// delivery as a Z80 file's, so the Spectrum needs nothing new. Pure byte
// work: no file and no link.
//
// The machine may have run another ROM than the Spectrum has (OpenSE BASIC
// by default). Its routine addresses then stand in the channel table in RAM,
// which the Spectrum's own ROM would jump through: the image gets the
// Sinclair ROM's addresses there instead (RomChannelRoutines).
#pragma once
#include <cstdint>
#include <span>

#include "machine/spectrum48.h"
#include "snapshot/memory_image.h"
#include "snapshot/restart_stub.h"
#include "snapshot/snapshot_refusal.h"

namespace nibblewire {

// Whether the ROM the machine ran holds the Sinclair ROM's channel data, the
// routines every 48K's channel table starts with. Any other ROM is foreign:
// its addresses mean nothing to the Spectrum's ROM.
enum class MachineRom : std::uint8_t { Sinclair, Foreign };
MachineRom JudgeMachineRom(std::span<const std::uint8_t> rom);

// The registers the stub restores, Resume Jump. R is not restored.
SnapshotRegisters LoadedStateRegisters(const spectrum48::CpuRegisters& cpu, std::uint8_t border);

// Why this state may not go out through the stub, or nothing: a program
// counter or a stack inside the bytes the stub and its own stack overwrite
// (0x4000 to 0x405F), and, after a foreign ROM, a program counter in that
// ROM, whose code the Spectrum does not have. The simulated load asks this
// at instruction boundaries until it holds.
ImageRefusal LoadedStateRefusal(const spectrum48::CpuRegisters& cpu, MachineRom rom);

// After a foreign ROM: the K, S, R and P channels of the channel table (at
// CHANS) that hold that ROM's own routines for their letter get the Sinclair
// ROM's; entries a program pointed at routines of its own stay as they are.
// ram is 0x4000..0xFFFF; rom is the ROM the machine ran. Returns the count
// of addresses written.
int RewriteChannelRoutines(std::span<std::uint8_t, 49152> ram, std::span<const std::uint8_t> rom);

// Builds the MemoryImage at TransferBuffer indices 256 to 49407 from the
// state: RAM, channel routines (after a foreign ROM), then the stub.
void BuildLoadedStateImage(TransferSpan buffer, const spectrum48::CpuRegisters& cpu,
                           std::span<const std::uint8_t, 49152> ram, std::uint8_t border,
                           std::span<const std::uint8_t> rom);

}  // namespace nibblewire
