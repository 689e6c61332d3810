// SPDX-License-Identifier: GPL-3.0-or-later
// The cable test of nibblewire --check --loopback, for a loopback plug on
// the PC's printer port that joins pin 2 to 15, 3 to 13, 4 to 12, 5 to 10
// and 6 to 11: each data bit 0-4 then comes back on status bit 3-7, bit 7
// inverted by the port (the Busy line). Every value 0-31 is written to the
// data register and the status read back; each of the five lines is judged
// from the 32 answers.
#pragma once
#include <array>
#include <string>

#include "port/port.h"

namespace nibblewire {

enum class LineVerdict {
  Good,       // follows its own data bit
  StuckHigh,  // always high: an open line floats high, or it touches +5V
  StuckLow,   // always low: it touches 0V
  Follows,    // follows another data bit instead: crossed
  Shorted,    // follows its own bit and another together: two lines joined
  Unsteady,   // reads differ for the same value: a loose joint or a floating line
  Wrong,      // none of these
};

struct LoopbackLine {
  int data_pin;    // 2 to 6: data bit 0 to 4
  int status_pin;  // 15, 13, 12, 10, 11: status bit 3 to 7
  LineVerdict verdict = LineVerdict::Good;
  int other_data_pin = 0;  // Follows, Shorted: the other line's data pin
};

struct LoopbackResult {
  std::array<LoopbackLine, 5> lines;
  bool all_good = false;
  bool nothing_back = false;  // every line high for every value: no plug on this port
};

// Writes 0 to 31, reads each back several times, leaves the data register 0.
LoopbackResult TestLoopback(Port& port);

// "pin 4 (data bit 2) to pin 12 (Paper end): follows pin 5 (data bit 3) instead: crossed"
std::string DescribeLine(const LoopbackLine& line);

}  // namespace nibblewire
