// SPDX-License-Identifier: GPL-3.0-or-later
// The Spectrum's lines with its waits on the link held to the real time.
#pragma once
#include <chrono>
#include <cstdint>

#include "machine/interface_lines.h"
#include "machine/spectrum48.h"

namespace nibblewire::spectrum48 {

// The emulated 48K runs several times faster than a real one, and the
// client's waits on the PC (the letter's time-out, the probes that bring the
// link back in step) are counted in its T-states: against a server that runs
// in real time, and that a busy PC may hold up for a while (a flush to the
// disk, a process that is not scheduled), they would end that much sooner.
// So while the lines stand still, the Spectrum's time (at 3.5 MHz) is kept
// from running more than a millisecond ahead of the clock since they last
// moved: each access sleeps until the clock has caught up. A change of the
// lines either way starts the count anew, so a transfer runs at full speed;
// a stretch of more than a frame without the port (BASIC, typing) is not
// waited for, and neither is time the Spectrum lost (it goes on from now).
class PacedLines final : public InterfaceLines {
 public:
  PacedLines(InterfaceLines& lines, const Spectrum48& spectrum) : lines_(lines), spectrum_(spectrum) {}
  std::uint8_t Read() override;
  void Write(std::uint8_t latched) override;

 private:
  using Clock = std::chrono::steady_clock;
  // Before an access (moved: the lines differ from the last one's): sleeps
  // while the Spectrum is ahead of the clock; true when it slept.
  bool HoldBack(bool moved);
  // The count starts anew from now.
  void Restart();

  InterfaceLines& lines_;
  const Spectrum48& spectrum_;
  std::uint8_t read_ = 0xFF;     // what the last Read gave (0xFF: none yet)
  std::uint8_t written_ = 0xFF;  // what the last Write latched
  std::uint64_t last_tstates_ = 0;
  std::uint64_t since_tstates_ = 0;
  Clock::time_point since_;
};

}  // namespace nibblewire::spectrum48
