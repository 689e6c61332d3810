// SPDX-License-Identifier: GPL-3.0-or-later
// The loopback plug: a cable whose PC end is joined back on itself.
#pragma once
#include <array>
#include <cstdint>

#include "machine/interface_lines.h"

namespace nibblewire::spectrum48 {

// A loopback plug on the cable's PC end in place of the PC, for the client's
// TEST: PC pins 2-15, 3-13, 4-12, 5-10 and 6-11 joined, so that each line
// the Spectrum latches (D0-D4, to pins 15, 13, 12, 10, 11) comes back on the
// line it reads at the same bit (from pins 2-6). A plug can be made faulty:
// a broken joint leaves its line at one level, two crossed joints swap
// lines.
class LoopbackPlug final : public InterfaceLines {
 public:
  LoopbackPlug();
  // The line read at bit (0-4) stays at level, whatever is written.
  void Break(int bit, bool level);
  // The lines read at bits a and b come from each other's written line.
  void Cross(int a, int b);

  std::uint8_t Read() override;
  void Write(std::uint8_t latched) override { latched_ = latched & kLineMask; }

 private:
  static constexpr int kBroken = -1;
  struct Joint {
    int from;    // the written line that reaches this bit, or kBroken
    bool level;  // what a broken joint reads
  };
  std::array<Joint, 5> joints_;
  std::uint8_t latched_ = 0;
};

}  // namespace nibblewire::spectrum48
