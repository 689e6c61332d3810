// SPDX-License-Identifier: GPL-3.0-or-later
// What stands behind the Spectrum's I/O port 0x7F: the five lines from the PC
// (read) and the five latched lines to it (write).
//
//   IN  A,(0x7F)   bit 7 6 5 4 3 2 1 0        OUT (0x7F),A   bit 4 3 2 1 0
//                      0 0 0 S n n n n                            S n n n n
//                            | PC data register                   | latched onto
//                            PC strobe (data bit 4)               | status bits 3-6
//                                                                 Spectrum strobe (Busy)
//
// The latch clears at reset, so a Spectrum just switched on shows strobe 0 on
// its D4 line, which the PC reads (Busy inverted) as status bit 7 set: idle.
#pragma once
#include <cstdint>

namespace nibblewire::spectrum48 {

inline constexpr std::uint8_t kLineMask = 0x1F;

class InterfaceLines {
 public:
  virtual ~InterfaceLines() = default;
  // The PC's five lines, bits 0-4; bits 5-7 are 0.
  virtual std::uint8_t Read() = 0;
  // D0-D4 of an OUT, latched.
  virtual void Write(std::uint8_t latched) = 0;
};

// The status register value that the PC reads for latched lines D0-D4.
constexpr std::uint8_t StatusFor(std::uint8_t latched) {
  return static_cast<std::uint8_t>((latched & 0x0F) << 3 | ((latched & 0x10) ? 0x00 : 0x80));
}
static_assert(StatusFor(0x00) == 0x80 && StatusFor(0x1F) == 0x78 && StatusFor(0x05) == 0xA8);

}  // namespace nibblewire::spectrum48
