// SPDX-License-Identifier: GPL-3.0-or-later
// The picture of the emulated 48K's display: the 256x192 screen, alone or
// with 32 pixels of border round it in the border's colour (320x256), with
// FLASH cells in a given phase. Shared by the PNGs and the live window, so
// that the window shows exactly what a PNG of the same moment holds.
#pragma once
#include <cstdint>
#include <vector>

#include "machine/screen_pixels.h"
#include "machine/spectrum48.h"

namespace nibblewire::spectrum48 {

enum class Border { Left, Drawn };

inline constexpr int kBorderPixels = 32;

struct FramePicture {
  std::vector<std::uint8_t> rgb;  // row-major, three bytes a pixel
  int width = 0;
  int height = 0;
};

FramePicture FramePixels(const Spectrum48& spectrum, Border border,
                         FlashPhase flash = FlashPhase::InkAsInk);

}  // namespace nibblewire::spectrum48
