// SPDX-License-Identifier: GPL-3.0-or-later
// The Spectrum's screen as the ULA shows it: 6912 bytes of screen memory
// (address 16384 on) turned into 256x192 RGB pixels.
//
// Bitmap byte of pixel row y (0-191), byte column x (0-31), bit 7 leftmost:
//   offset = y7 y6 | y2 y1 y0 | y5 y4 y3 | x4 x3 x2 x1 x0      (13 bits)
// Attribute of the 8x8 cell: offset 6144 + (y / 8) * 32 + x, laid out as
//   bit 7 FLASH | bit 6 BRIGHT | bits 5-3 PAPER | bits 2-0 INK
// with colour numbers G R B in bits 2-0 (1 blue, 2 red, 4 green).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace nibblewire::spectrum48 {

inline constexpr std::size_t kScreenBytes = 6912;
inline constexpr std::size_t kBitmapBytes = 6144;
inline constexpr int kScreenWidth = 256;
inline constexpr int kScreenHeight = 192;

// Intensity of a colour's lit components: 0xD7 normal, 0xFF bright.
inline constexpr std::uint8_t kNormalLevel = 0xD7;
inline constexpr std::uint8_t kBrightLevel = 0xFF;

// Offset of the bitmap byte that holds pixel row y, byte column x.
constexpr std::size_t BitmapOffset(int y, int x) {
  return static_cast<std::size_t>((y & 0xC0) << 5 | (y & 0x07) << 8 | (y & 0x38) << 2 | x);
}
static_assert(BitmapOffset(1, 0) == 0x100 && BitmapOffset(8, 0) == 0x20 && BitmapOffset(64, 31) == 0x81F);

// The ULA swaps ink and paper of every FLASH cell each 16 frames.
enum class FlashPhase { InkAsInk, Swapped };
constexpr FlashPhase FlashPhaseOfFrame(std::uint64_t frame) {
  return (frame / 16) % 2 == 0 ? FlashPhase::InkAsInk : FlashPhase::Swapped;
}

// Row-major RGB, three bytes a pixel. A flashing cell is drawn in the phase
// given; still pictures take the one that shows ink as ink, as the cell
// stands half of the time.
std::vector<std::uint8_t> ScreenPixels(std::span<const std::uint8_t, kScreenBytes> screen,
                                       FlashPhase flash = FlashPhase::InkAsInk);
// The RGB of colour 0-7 (G R B in bits 2-0) at a level.
void ColourRgb(int colour, std::uint8_t level, std::uint8_t* rgb);

}  // namespace nibblewire::spectrum48
