// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/screen_text.h"

#include <array>

#include "machine/screen_pixels.h"

namespace nibblewire::spectrum48 {
namespace {
// Reads text back off the screen by matching each 8x8 cell against the font that CHARS points at,
// so a relocated font is followed too. ScreenLines does the matching and ScreenText joins its
// lines; attributes play no part.
constexpr std::uint16_t kCharsVariable = 23606;
}

std::vector<std::string> ScreenLines(const Spectrum48& spectrum) {
  const auto memory = spectrum.Memory();
  // CHARS points 256 bytes below the glyph of the space, character 32.
  const auto chars = static_cast<std::uint16_t>(memory[kCharsVariable] | memory[kCharsVariable + 1] << 8);
  std::vector<std::string> lines;
  for (int row = 0; row < 24; ++row) {
    std::string line;
    for (int column = 0; column < 32; ++column) {
      std::array<std::uint8_t, 8> cell{};
      for (int y = 0; y < 8; ++y) {
        cell[static_cast<std::size_t>(y)] =
            memory[kScreenAddress + BitmapOffset(row * 8 + y, column)];
      }
      // '?' also keeps the search going, so a match on code 63 does not end it.
      char found = '?';
      for (int code = 32; code < 128 && found == '?'; ++code) {
        bool plain = true;
        bool inverse = true;
        for (int y = 0; y < 8; ++y) {
          // The cast wraps addresses past 0xFFFF round to 0.
          const std::uint8_t glyph = memory[static_cast<std::uint16_t>(chars + code * 8 + y)];
          plain = plain && cell[static_cast<std::size_t>(y)] == glyph;
          // ~ works on an int, so its result must be cut to a byte before comparing.
          inverse = inverse && cell[static_cast<std::size_t>(y)] == static_cast<std::uint8_t>(~glyph);
        }
        if (plain || inverse) found = static_cast<char>(code);
      }
      line += found;
    }
    // On a blank row npos + 1 wraps to 0 and the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

std::string ScreenText(const Spectrum48& spectrum) {
  std::string text;
  for (const std::string& line : ScreenLines(spectrum)) text += line + '\n';
  return text;
}

}  // namespace nibblewire::spectrum48
