// SPDX-License-Identifier: GPL-3.0-or-later
// A tape loaded on the emulated 48K: the machine boots, types LOAD "" and
// plays the image into its EAR bit until the program the tape holds has
// loaded, then hands back the machine's state and which way the program read
// the tape.
//
// Use:
//   SimulatedLoadOptions options;
//   options.rom = rom;                               // 16,384 bytes
//   options.deliverable = [](const CpuRegisters&, auto memory) { return ...; };
//   const SimulatedLoad load = SimulateLoad(image, options);
//   switch (load.path) { ... }
//
// The run:
//   boot     the ROM to its editor, then LOAD "" (LOAD "" CODE when the first
//            header on the tape is a Bytes header) and ENTER
//   tape     plays from its first block as edges (tape_player.h), with the
//            ULA's contention applied; LD-BYTES (0x0556) reached with a
//            ROM-timed data block under the head takes that block at once
//   readers  an IN from port 0xFE while the tape plays is the program's own
//            when its code lies in RAM, or in the ROM's edge routines
//            (0x0556-0x0604) outside a call of LD-BYTES; the keyboard scans
//            of the rest of the ROM read no tape
//   end      the tape at its end or at a stop block, one second more, then
//            the first instruction boundary where options.deliverable agrees,
//            asked frame by frame for up to two seconds
//
// Memory: besides the machine's 64K, the run holds the image as libspectrum
// decodes it (about the size of the image once more, and for CSW recordings
// and call sequences played out up to 16 MiB more, twice that while
// libspectrum holds it: playable_tzx.h) and nothing that grows with the
// time it runs.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "machine/spectrum48.h"

namespace nibblewire::spectrum48 {

inline constexpr std::uint64_t kTStatesPerSecond = 3'500'000;

// Options of one simulated load.
struct SimulatedLoadOptions {
  std::span<const std::uint8_t> rom;  // the 16K ROM the machine runs
  // Spectrum time after which a tape still loading is given up ("never
  // finished loading"): 20 minutes.
  std::uint64_t max_tstates = 20ull * 60 * kTStatesPerSecond;
  // The machine runs a loader's edge-waiting loop ahead to the next edge
  // (Spectrum48::SetRunAhead): the same state, sooner. Off, every turn is
  // stepped, for the tests that compare both.
  bool run_ahead = true;
  // Asked at instruction boundaries once the tape has ended and one more
  // second has passed: true when this state may be delivered. Empty: always.
  // The load may set why_not to the reason of a refusal; the last one given
  // is the NotLoadable reason ("not deliverable: <why>") when none is accepted.
  std::function<bool(const CpuRegisters&, std::span<const std::uint8_t, 0x10000>, std::string& why_not)> deliverable;
};

enum class LoadPath {
  RomBlocks,    // every block the program read went through LD-BYTES (or it read none beyond the
                // ROM's loader): the image may be served block by block
  OwnLoader,    // the program read the tape with code of its own: deliver registers and RAM
  NotLoadable,  // reason says why
};

struct SimulatedLoad {
  LoadPath path = LoadPath::NotLoadable;
  // NotLoadable: "never finished loading", "needs a 128K machine", "ran into a
  // HALT with interrupts off", "the tape is cut short", "not deliverable: ...",
  // "the tape cannot be played: ..."
  std::string reason;
  // NotLoadable because the tape holds a block that nothing here can play
  // (reason "the tape cannot be played: ..."): no run judged the tape.
  bool unplayable = false;
  CpuRegisters registers;
  std::array<std::uint8_t, 49152> ram{};  // 0x4000-0xFFFF
  std::uint8_t border = 7;
  std::uint64_t tape_tstates = 0;    // tape time played, blocks the trap took at once included
  std::uint64_t tstates = 0;         // Spectrum time run
  std::uint64_t own_reads = 0;       // INs from port 0xFE by the program's own code while the tape played
  std::uint64_t trapped_blocks = 0;  // blocks LD-BYTES took at once
};

// Loads the image (TZX or TAP file bytes). Never throws for a bad image:
// NotLoadable with a reason. Throws std::invalid_argument for a ROM that is
// not 16K.
SimulatedLoad SimulateLoad(std::span<const std::uint8_t> image, const SimulatedLoadOptions& options);

// Whether an image needs a simulated load at all: a TZX holding any block
// other than standard-speed data (0x10, and 0x11 at the ROM's timings) and
// blocks that carry no signal (pauses, groups, loops, texts, archive info...).
// TAP, or anything that is not a TZX: never. A TZX cut short is judged by the
// blocks before the cut.
bool NeedsSimulation(std::span<const std::uint8_t> image);

}  // namespace nibblewire::spectrum48
