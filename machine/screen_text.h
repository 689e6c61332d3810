// SPDX-License-Identifier: GPL-3.0-or-later
// The text on the emulated screen, read back from screen memory by matching
// each 8x8 cell against the character set that CHARS (23606) points at, as
// printed (ink on paper) or inverse. A cell that matches no character reads
// as '?'; a blank cell as ' '.
#pragma once
#include <string>
#include <vector>

#include "machine/spectrum48.h"

namespace nibblewire::spectrum48 {

// 24 lines of 32 characters, trailing blanks removed.
std::vector<std::string> ScreenLines(const Spectrum48& spectrum);
// The lines joined with '\n', for searching and for messages.
std::string ScreenText(const Spectrum48& spectrum);

}  // namespace nibblewire::spectrum48
