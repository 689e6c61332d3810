// SPDX-License-Identifier: GPL-3.0-or-later
// Text for the server's own lines on standard error, which a terminal shows
// and a journal keeps. Names in them come from the cable or the disk, so any
// byte could be in them: a name is escaped before it goes into a line, and a
// Spectrum cannot send a terminal its escape sequences through one.
#pragma once
#include <string>
#include <string_view>

namespace nibblewire {

// The bytes as they stand where they are printable ASCII (0x20 to 0x7E),
// each other byte as \x and two lower-case hex digits: "GAME\x1b[2J.TAP".
std::string EscapeForLog(std::string_view bytes);

}  // namespace nibblewire
