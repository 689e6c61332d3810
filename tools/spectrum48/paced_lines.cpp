// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/spectrum48/paced_lines.h"

#include <thread>

namespace nibblewire::spectrum48 {

std::uint8_t PacedLines::Read() {
  std::uint8_t lines = lines_.Read();
  const bool slept = HoldBack(lines != read_);
  // The lines may have moved during the sleep, which HoldBack could not see; the count then starts
  // anew here.
  if (slept) lines = lines_.Read();  // what the PC shows after the sleep
  if (slept && lines != read_) Restart();
  read_ = lines;
  return lines;
}

void PacedLines::Write(std::uint8_t latched) {
  HoldBack(latched != written_);
  written_ = latched;
  lines_.Write(latched);
}

bool PacedLines::HoldBack(bool moved) {
  const std::uint64_t tstates = spectrum_.counters().tstates;
  const bool away = tstates - last_tstates_ > static_cast<std::uint64_t>(kFrameTStates);
  // Updated before any return, so that the next access measures its gap from this one.
  last_tstates_ = tstates;
  if (moved || away) {
    Restart();
    return false;
  }
  // At 3.5 MHz a T-state lasts 2000/7 ns: 7000 T-states give 2,000,000 ns, or 2 ms. Multiplying
  // first keeps the fraction that 2000 / 7 alone would lose.
  const auto spectrum_time = std::chrono::nanoseconds((tstates - since_tstates_) * 2000 / 7);
  const auto ahead = spectrum_time - (Clock::now() - since_);
  if (ahead > std::chrono::milliseconds(1)) {
    std::this_thread::sleep_for(ahead);
    return true;
  }
  if (ahead < Clock::duration::zero()) Restart();  // behind: the Spectrum's time goes on from now
  return false;
}

void PacedLines::Restart() {
  since_tstates_ = spectrum_.counters().tstates;
  since_ = Clock::now();
}

}  // namespace nibblewire::spectrum48
