// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/tap_file.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/client_error.h"

namespace nibblewire::client {

// Turns tape images into blocks and back, checks a block's XOR, describes header blocks in words
// and moves whole files between disk and memory. Parsing copies each block out without its length
// field and appending puts that field back, so the two are inverses. Parsing doesn't test
// checksums: a caller that cares asks for each block. Failures in parsing and in opening files are
// thrown as ClientError.
std::uint8_t XorOf(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t byte : bytes) sum ^= byte;
  return sum;
}

// The size test matters because an empty block, or a lone 0 byte, also XORs to 0.
bool ChecksumPasses(std::span<const std::uint8_t> block) { return block.size() >= 2 && XorOf(block) == 0; }

// The block must fit the two-byte length, so 65535 bytes at most. A block of 6914 bytes (0x1B02)
// gets the length bytes 02 1B.
void AppendTapBlock(std::vector<std::uint8_t>& tap, std::span<const std::uint8_t> block) {
  assert(block.size() <= 0xFFFF);
  tap.push_back(static_cast<std::uint8_t>(block.size() & 0xFF));
  tap.push_back(static_cast<std::uint8_t>(block.size() >> 8));
  tap.insert(tap.end(), block.begin(), block.end());
}

// An empty image gives no blocks, and a length of 0 gives an empty block.
std::vector<TapBlock> ParseTap(std::span<const std::uint8_t> tap) {
  std::vector<TapBlock> blocks;
  std::size_t offset = 0;
  while (offset < tap.size()) {
    if (tap.size() - offset < 2) {
      throw ClientError("block " + std::to_string(blocks.size() + 1) + " at offset " + std::to_string(offset) +
                        ": the length field is cut off");
    }
    const std::size_t length = tap[offset] | static_cast<std::size_t>(tap[offset + 1]) << 8;
    offset += 2;
    // The offset never passes the end, so this subtraction can't wrap.
    if (tap.size() - offset < length) {
      throw ClientError("block " + std::to_string(blocks.size() + 1) + " at offset " + std::to_string(offset - 2) +
                        ": its length " + std::to_string(length) + " runs past the end of the file (" +
                        std::to_string(tap.size() - offset) + " bytes left)");
    }
    blocks.emplace_back(tap.begin() + static_cast<std::ptrdiff_t>(offset),
                        tap.begin() + static_cast<std::ptrdiff_t>(offset + length));
    offset += length;
  }
  return blocks;
}

//   byte  0     flag 0
//         1     type: 0 program, 1 number array, 2 character array, 3 bytes
//         2-11  name, padded with blanks
//         12-13 data length          14-15, 16-17 parameters
//         18    checksum
std::string DescribeHeader(std::span<const std::uint8_t> block) {
  // This test also makes the fixed indices below valid.
  if (block.size() != kHeaderBlockBytes || block[0] != 0) return "";
  static constexpr const char* kTypes[] = {"Program", "Number array", "Character array", "Bytes"};
  std::string name;
  for (std::size_t i = 2; i < 12; ++i) {
    const std::uint8_t c = block[i];
    name += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  const std::string type = block[1] < 4 ? kTypes[block[1]] : "Type " + std::to_string(block[1]);
  return type + ": \"" + name + "\", " + std::to_string(HeaderDataLength(block)) + " bytes";
}

// Reads bytes 12 and 13 unchecked, so the block needs at least 14 bytes. 00 1B gives 6912.
std::uint16_t HeaderDataLength(std::span<const std::uint8_t> block) {
  return static_cast<std::uint16_t>(block[12] | block[13] << 8);
}

std::vector<std::uint8_t> ReadLocalFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ClientError("cannot read " + path.string() + ": " + std::strerror(errno));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteLocalFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // A file already there is emptied on opening, before the new bytes are written.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw ClientError("cannot write " + path.string() + ": " + std::strerror(errno));
}

}  // namespace nibblewire::client
