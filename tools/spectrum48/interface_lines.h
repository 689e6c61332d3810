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
#include <array>
#include <cstdint>
#include <filesystem>

#include "platform/virtual_cable.h"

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

// The Spectrum's side of a virtual cable file that the server has made.
// Throws PortUnavailable (with the file's name and why) when the file is
// missing or cannot be mapped; attaching marks the Spectrum attached and
// shows it idle, 0x80. A write that changes the lines wakes a server that
// sleeps while it waits for a letter, so that it answers at once.
class CableLines final : public InterfaceLines {
 public:
  explicit CableLines(const std::filesystem::path& cable);
  std::uint8_t Read() override { return cable_.Load(kCableDataByte) & kLineMask; }
  void Write(std::uint8_t latched) override;

 private:
  CableFile cable_;
};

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
