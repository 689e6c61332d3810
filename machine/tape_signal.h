// SPDX-License-Identifier: GPL-3.0-or-later
// A tape that plays into the emulated 48K's EAR bit as a signal in time, in
// place of the TAP blocks of tape_deck.h. The machine asks it for the level
// at each IN from a ULA port, and at LD-BYTES' entry whether the block under
// the head is one that LD-BYTES can take at once.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

namespace nibblewire::spectrum48 {

class TapeSignal {
 public:
  virtual ~TapeSignal() = default;
  // The EAR level (true high) at tstate, counted as Counters::tstates is,
  // for an IN from a ULA port.
  virtual bool EarAt(std::uint64_t tstate) = 0;
  // At 0x0556, before LD-BYTES' first instruction: the block (flag, data,
  // checksum) it loads at once, the head then past it; nothing lets the
  // ROM's own code read the signal. The bytes stay valid until the next call.
  virtual std::optional<std::span<const std::uint8_t>> TakeRomBlock(std::uint64_t tstate) = 0;

  // The level from tstate on, and the T-state before which it cannot change
  // (the next edge due): the machine may run a loader's loop ahead through
  // the reads that fall before it. until no later than tstate: never.
  struct Steady {
    bool high = false;
    std::uint64_t until = 0;
  };
  virtual Steady SteadyFrom(std::uint64_t tstate) {
    static_cast<void>(tstate);
    return {};
  }
  // The machine ran count reads ahead, each one an IN at pc from a ULA port
  // in the steady level, as EarAt would have seen them one by one.
  virtual void CountReads(std::uint64_t count, std::uint16_t pc) {
    static_cast<void>(count);
    static_cast<void>(pc);
  }
};

}  // namespace nibblewire::spectrum48
