// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/screen_pixels.h"

namespace nibblewire::spectrum48 {

// Expands screen memory into RGB eight pixels at a time. ScreenPixels fetches a bitmap byte and
// the attribute covering it, settles ink, paper and level once for those pixels, then has
// ColourRgb write each one. ColourRgb needs room for three bytes at rgb.
void ColourRgb(int colour, std::uint8_t level, std::uint8_t* rgb) {
  rgb[0] = (colour & 2) ? level : 0;  // red
  rgb[1] = (colour & 4) ? level : 0;  // green
  rgb[2] = (colour & 1) ? level : 0;  // blue
}

std::vector<std::uint8_t> ScreenPixels(std::span<const std::uint8_t, kScreenBytes> screen, FlashPhase flash) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kScreenWidth * kScreenHeight * 3));
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth / 8; ++x) {
      const std::uint8_t bits = screen[BitmapOffset(y, x)];
      // Eight pixel rows share an attribute row: y = 100, x = 5 reads 6144 + 12 * 32 + 5 = 6533.
      const std::uint8_t attribute = screen[kBitmapBytes + static_cast<std::size_t>(y / 8 * 32 + x)];
      const std::uint8_t level = (attribute & 0x40) ? kBrightLevel : kNormalLevel;
      const bool swapped = (attribute & 0x80) && flash == FlashPhase::Swapped;
      const int ink = swapped ? attribute >> 3 & 0x07 : attribute & 0x07;
      const int paper = swapped ? attribute & 0x07 : attribute >> 3 & 0x07;
      for (int bit = 0; bit < 8; ++bit) {
        const int colour = (bits & (0x80 >> bit)) ? ink : paper;
        ColourRgb(colour, level, &rgb[static_cast<std::size_t>((y * kScreenWidth + x * 8 + bit) * 3)]);
      }
    }
  }
  return rgb;
}

}  // namespace nibblewire::spectrum48
