// SPDX-License-Identifier: GPL-3.0-or-later
// The shapes requests are built from above the byte link: a 16-bit count
// (low byte first), a counted text that the Spectrum sends, and a plain run of
// text bytes that the server sends, with neither count nor terminator.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "port/port.h"

namespace nibblewire {

// Names, masks, command texts and listing lines hold at most this many bytes;
// a join that would pass it is cut there.
inline constexpr std::size_t kMaxTextLength = 255;

enum class LetterCase { AsSent, UpperCase };

// low + 256 * high, two bytes in DataMode.
std::uint16_t ReceiveCount(Port& port);
// Empties target, then takes a count and that many characters; keeps the
// first 255 and takes the rest from the link all the same, so that the link
// stays in step. UpperCase turns a-z into A-Z and changes no other byte.
void ReceiveText(Port& port, std::string& target, LetterCase letter_case);
// One SendByte per character, nothing else.
void SendText(Port& port, std::string_view text);

// Appends to target, cutting the result at 255 characters.
void AppendText(std::string& target, std::string_view tail);
// a-z to A-Z; every other byte unchanged.
char UpperCaseLetter(char c);

}  // namespace nibblewire
