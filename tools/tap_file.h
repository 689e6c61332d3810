// SPDX-License-Identifier: GPL-3.0-or-later
// Tape images as the client reads and writes them. A .TAP file is a run of
// blocks, each a 16-bit length (low byte first) that counts the bytes after
// it, then the flag, the data and an XOR checksum. Here a block is held
// without its length field: flag first, checksum last.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace nibblewire::client {

using TapBlock = std::vector<std::uint8_t>;

// XOR of every byte; a flag, data and checksum that belong together give 0.
std::uint8_t XorOf(std::span<const std::uint8_t> bytes);
// A block of flag and checksum at least whose bytes XOR to 0.
bool ChecksumPasses(std::span<const std::uint8_t> block);

// Appends the length field and the block to a TAP image.
void AppendTapBlock(std::vector<std::uint8_t>& tap, std::span<const std::uint8_t> block);
// The blocks of a TAP image; a length field that runs past the end of the
// image is reported with the block's number and offset.
std::vector<TapBlock> ParseTap(std::span<const std::uint8_t> tap);

// "Program: \"hello     \"" for a 19-byte block of flag 0 (a Spectrum tape
// header), otherwise empty.
std::string DescribeHeader(std::span<const std::uint8_t> block);
// The data length a header block announces, for the block that follows it.
std::uint16_t HeaderDataLength(std::span<const std::uint8_t> block);
inline constexpr std::size_t kHeaderBlockBytes = 19;  // flag, 17 header bytes, checksum

std::vector<std::uint8_t> ReadLocalFile(const std::filesystem::path& path);
void WriteLocalFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace nibblewire::client
