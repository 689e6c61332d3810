// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures written as PNG files: the emulated screen (machine/screen_pixels.h
// turns screen memory into pixels), the frame with its border, the screen a
// client received.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>

namespace nibblewire::client {

// rgb: row-major, three bytes a pixel. Throws ClientError naming the file
// and libpng's reason when it cannot be written.
void WritePng(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, int width, int height);

}  // namespace nibblewire::client
