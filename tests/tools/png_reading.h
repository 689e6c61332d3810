// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a PNG back with libpng, for the tests of the client's screen
// pictures: row-major RGB, three bytes a pixel, or empty when it cannot.
#pragma once
#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace nibblewire::testing {

inline std::vector<std::uint8_t> ReadPngRgb(const std::filesystem::path& path, int& width, int& height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgb;
}

}  // namespace nibblewire::testing
