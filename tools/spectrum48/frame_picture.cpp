/*
 * Makes the RGB pixels of the emulated screen, alone or centred in a frame of the border's colour.
 * The frame is first filled with that colour, then the screen is copied over its middle row by
 * row.
 */
#include "tools/spectrum48/frame_picture.h"

#include <algorithm>

namespace nibblewire::spectrum48 {

FramePicture FramePixels(const Spectrum48& spectrum, Border border, client::FlashPhase flash) {
  std::vector<std::uint8_t> screen = client::ScreenPixels(spectrum.Screen(), flash);
  if (border == Border::Left) return {std::move(screen), client::kScreenWidth, client::kScreenHeight};
  FramePicture frame;
  frame.width = client::kScreenWidth + 2 * kBorderPixels;
  frame.height = client::kScreenHeight + 2 * kBorderPixels;
  // The border has no BRIGHT: always the normal level.
  std::uint8_t rgb[3];
  client::ColourRgb(spectrum.Border(), client::kNormalLevel, rgb);
  frame.rgb.resize(static_cast<std::size_t>(frame.width * frame.height * 3));
  // i % 3 picks red, green or blue, as each pixel starts at a multiple of 3.
  for (std::size_t i = 0; i < frame.rgb.size(); ++i) frame.rgb[i] = rgb[i % 3];
  for (int y = 0; y < client::kScreenHeight; ++y) {
    // Screen row 0 lands kBorderPixels rows down and as many pixels in.
    std::copy_n(screen.begin() + y * client::kScreenWidth * 3, client::kScreenWidth * 3,
                frame.rgb.begin() + ((y + kBorderPixels) * frame.width + kBorderPixels) * 3);
  }
  return frame;
}

}  // namespace nibblewire::spectrum48
