// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/frame_picture.h"

#include <algorithm>

namespace nibblewire::spectrum48 {

// Builds the RGB picture of the display at one moment. Without a border the pixels from
// ScreenPixels are returned directly; otherwise they are copied row by row into a larger frame
// already filled with the border colour.
FramePicture FramePixels(const Spectrum48& spectrum, Border border, FlashPhase flash) {
  std::vector<std::uint8_t> screen = ScreenPixels(spectrum.Screen(), flash);
  if (border == Border::Left) return {std::move(screen), kScreenWidth, kScreenHeight};
  FramePicture frame;
  frame.width = kScreenWidth + 2 * kBorderPixels;
  frame.height = kScreenHeight + 2 * kBorderPixels;
  // The border has no BRIGHT: always the normal level.
  std::uint8_t rgb[3];
  ColourRgb(spectrum.Border(), kNormalLevel, rgb);
  frame.rgb.resize(static_cast<std::size_t>(frame.width * frame.height * 3));
  for (std::size_t i = 0; i < frame.rgb.size(); ++i) frame.rgb[i] = rgb[i % 3];
  for (int y = 0; y < kScreenHeight; ++y) {
    // Offsets are in bytes, three a pixel: row 0 lands at (32 * 320 + 32) * 3 = 30816.
    std::copy_n(screen.begin() + y * kScreenWidth * 3, kScreenWidth * 3,
                frame.rgb.begin() + ((y + kBorderPixels) * frame.width + kBorderPixels) * 3);
  }
  return frame;
}

}  // namespace nibblewire::spectrum48
