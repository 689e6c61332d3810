// SPDX-License-Identifier: GPL-3.0-or-later
// nibblewire --check [--loopback] [2|3|4]: what stands between the server
// and the port that the argument selects, one line per finding, the problems
// first with the most likely cause at the top, then notes, then the verdict.
//   problem: no read and write access to /dev/parport0 (crw-rw---- root lp): ...
//   note: parport0 at 0x378: nibblewire, the one checked
//   nibblewire cannot reach the printer port at 0x378
// With --loopback and a port that can be reached, the cable test follows,
// one line per line of the cable and a summary:
//   loopback: pin 4 (data bit 2) to pin 12 (Paper end): stuck high: ...
#pragma once
#include <cstdio>

#include "port/port.h"
#include "server/command_line.h"

namespace nibblewire {

// Prints the findings on out; 0 when the port can be reached (and, with
// --loopback, every line passed), else 1. With --system-root other than /,
// the tree below it is only read.
int RunPortCheck(const CommandLine& line, std::FILE* out);

// The loopback test on a port that is open: its lines on out, 0 when every
// line is good.
int ReportLoopback(Port& port, std::FILE* out);

}  // namespace nibblewire
