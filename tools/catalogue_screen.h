// SPDX-License-Identifier: GPL-3.0-or-later
// A catalogue listing as the Spectrum's 32-column screen shows it. The
// listing is Spectrum text: printable characters, ENTER (0x0D), the PRINT
// comma (0x06, on to column 16 or the next line), INVERSE 1/0 (0x14 n), and
// the end byte 0x80 after the last ENTER. Pure byte work; the client prints
// the result.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nibblewire::client {

inline constexpr int kScreenColumns = 32;

// One line of the screen: a Spectrum character code per column printed, and
// whether that column is in inverse video.
struct ScreenLine {
  std::vector<std::uint8_t> characters;
  std::vector<bool> inverse;
  // The characters as text, with the Spectrum's own glyphs in UTF-8.
  std::string Text() const;
};

// Prints the listing as the Spectrum's ROM would: a character in the last
// column leaves the position at the end of the line, and only the next
// character (not an ENTER) starts a new line. Stops at the end byte. The last
// line is left out when nothing was printed on it.
std::vector<ScreenLine> RenderListing(std::span<const std::uint8_t> listing);

enum class InverseStyle {
  Ansi,   // reverse video on a terminal
  Marks,  // a line of '^' under the inverse columns, for plain text
};
std::string FormatScreen(const std::vector<ScreenLine>& lines, InverseStyle style);

// The bytes as they came, 16 to a line, in upper-case hex.
std::string FormatHex(std::span<const std::uint8_t> bytes);

}  // namespace nibblewire::client
