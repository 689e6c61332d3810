// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/screen_picture.h"

#include <png.h>

#include <cassert>
#include <cstring>
#include <string>

#include "tools/client_error.h"

namespace nibblewire::client {

// rgb must hold exactly width * height * 3 bytes: a picture of 256 by 192 needs 147456.
void WritePng(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, int width, int height) {
  assert(rgb.size() == static_cast<std::size_t>(width * height * 3));
  png_image image;
  // libpng's simplified interface expects the fields that are not set here to be zero.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // The row stride of 0 tells libpng that the rows follow each other without padding.
  if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
    const std::string reason = image.message;
    png_image_free(&image);
    throw ClientError("cannot write the picture " + path.string() + ": " + reason);
  }
}

}  // namespace nibblewire::client
