// SPDX-License-Identifier: GPL-3.0-or-later
// The screen picture: a known 6912-byte screen, written as a PNG and read
// back with libpng, shows each pixel where the bitmap's interleave puts it,
// in its cell's ink or paper, bright or not, and a flashing cell in its
// normal phase; in the other phase (the window's every other 16 frames) only
// the flashing cells swap ink and paper.
#include "tools/screen_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "machine/screen_pixels.h"
#include "tests/support/temp_root.h"
#include "tests/tools/png_reading.h"

namespace nibblewire::client {
namespace {

using spectrum48::FlashPhase, spectrum48::FlashPhaseOfFrame, spectrum48::kScreenBytes, spectrum48::kScreenHeight,
    spectrum48::kScreenWidth, spectrum48::ScreenPixels;

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

TEST(ScreenPicture, PixelsAndColoursOfAKnownScreenSurviveThePng) {
  std::array<std::uint8_t, kScreenBytes> screen{};
  screen[0x0000] = 0x80;  // row 0, leftmost pixel of column 0
  screen[0x0100] = 0x01;  // row 1, rightmost pixel of column 0
  screen[0x0020] = 0xF0;  // row 8 (second cell row), left half of column 0
  screen[0x081F] = 0x01;  // row 64 (middle third), rightmost pixel of the line
  screen[0x0002] = 0x80;  // row 0, column 2: ink in a flashing cell
  screen[6144 + 0] = 0x0A;           // cell (0,0): paper 1 blue, ink 2 red
  screen[6144 + 2] = 0x87;           // cell (0,2): FLASH, paper 0 black, ink 7 white
  screen[6144 + 32] = 0x74;          // cell (1,0): BRIGHT, paper 6 yellow, ink 4 green
  screen[6144 + 8 * 32 + 31] = 0x05;  // cell (8,31): paper 0 black, ink 5 cyan

  testing::TempRoot root;
  const std::filesystem::path png = root / "screen.png";
  WritePng(png, ScreenPixels(screen), kScreenWidth, kScreenHeight);
  int width = 0, height = 0;
  const std::vector<std::uint8_t> rgb = testing::ReadPngRgb(png, width, height);
  ASSERT_EQ(width, 256);
  ASSERT_EQ(height, 192);
  auto at = [&](int x, int y) {
    const std::size_t i = static_cast<std::size_t>((y * width + x) * 3);
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  };
  const Rgb red{0xD7, 0, 0}, blue{0, 0, 0xD7}, black{0, 0, 0}, white{0xD7, 0xD7, 0xD7};
  const Rgb bright_green{0, 0xFF, 0}, bright_yellow{0xFF, 0xFF, 0}, cyan{0, 0xD7, 0xD7};
  EXPECT_EQ(at(0, 0), red);     // ink
  EXPECT_EQ(at(1, 0), blue);    // paper
  EXPECT_EQ(at(7, 1), red);
  EXPECT_EQ(at(6, 1), blue);
  EXPECT_EQ(at(16, 0), white);  // flash: ink shown as ink
  EXPECT_EQ(at(17, 0), black);
  EXPECT_EQ(at(3, 8), bright_green);
  EXPECT_EQ(at(4, 8), bright_yellow);
  EXPECT_EQ(at(255, 64), cyan);
  EXPECT_EQ(at(254, 64), black);
  EXPECT_EQ(at(100, 100), black);  // an empty cell: paper 0
}

TEST(ScreenPicture, TheSecondFlashPhaseSwapsInkAndPaperOfFlashingCellsOnly) {
  std::array<std::uint8_t, kScreenBytes> screen{};
  screen[0x0000] = 0x80;    // cell (0,0): its leftmost pixel ink
  screen[0x0001] = 0x80;    // cell (0,1) the same
  screen[6144 + 0] = 0xCA;  // FLASH, BRIGHT, paper 1 blue, ink 2 red
  screen[6144 + 1] = 0x0A;  // no FLASH: paper 1 blue, ink 2 red
  const std::vector<std::uint8_t> steady = ScreenPixels(screen, FlashPhase::InkAsInk);
  const std::vector<std::uint8_t> swapped = ScreenPixels(screen, FlashPhase::Swapped);
  auto at = [](const std::vector<std::uint8_t>& rgb, int x) {
    const auto i = static_cast<std::size_t>(x * 3);
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  };
  EXPECT_EQ(at(steady, 0), (Rgb{0xFF, 0, 0}));   // ink, bright red
  EXPECT_EQ(at(steady, 1), (Rgb{0, 0, 0xFF}));   // paper, bright blue
  EXPECT_EQ(at(swapped, 0), (Rgb{0, 0, 0xFF}));  // the ink pixel in paper's colour
  EXPECT_EQ(at(swapped, 1), (Rgb{0xFF, 0, 0}));
  EXPECT_EQ(at(swapped, 8), (Rgb{0xD7, 0, 0}));  // the cell without FLASH stays
  EXPECT_EQ(at(swapped, 9), (Rgb{0, 0, 0xD7}));
  // Sixteen frames each phase, from the first.
  EXPECT_EQ(FlashPhaseOfFrame(0), FlashPhase::InkAsInk);
  EXPECT_EQ(FlashPhaseOfFrame(15), FlashPhase::InkAsInk);
  EXPECT_EQ(FlashPhaseOfFrame(16), FlashPhase::Swapped);
  EXPECT_EQ(FlashPhaseOfFrame(32), FlashPhase::InkAsInk);
}

}  // namespace
}  // namespace nibblewire::client
