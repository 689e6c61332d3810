// SPDX-License-Identifier: GPL-3.0-or-later
// The C request: a short text command for the PC's disk. "CD" changes the
// current directory (and with a drive letter, CurrentDrive and the current
// drive) and then makes the ScratchTape current; "MD" makes and "RD" removes
// a directory, each only after a search has shown whether it exists. Nothing
// is sent back: the Spectrum sees the result in the next catalogue's footer.
#pragma once
#include <string>
#include <string_view>

namespace nibblewire {

struct ServerState;

// C: receives the command text upper-cased into the CurrentTape name and
// carries it out. After CD the ScratchTape is current. After MD, RD, any
// other verb or a text too short to hold one, the name is given back the
// value it had before, so that it still names the image file left open.
void RunDirectoryCommand(ServerState& state);

// The command text from its third character on, its leading blanks dropped;
// blanks after the first other character stay.
std::string DirectoryCommandArgument(std::string_view text);

}  // namespace nibblewire
