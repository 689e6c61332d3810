// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/tape_deck.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace nibblewire::spectrum48 {

// Keeps `at` on a length word at the top of each turn. An empty image gives no blocks, and a
// length of 0 gives an empty block rather than an error.
std::vector<TapeBlock> ParseTap(std::span<const std::uint8_t> image) {
  std::vector<TapeBlock> blocks;
  std::size_t at = 0;
  while (at < image.size()) {
    if (image.size() - at < 2) throw std::runtime_error("TAP block length cut short at offset " + std::to_string(at));
    const std::size_t length = image[at] | image[at + 1] << 8;
    // The two length bytes are known to be there, so this unsigned subtraction cannot wrap.
    if (image.size() - at - 2 < length) {
      throw std::runtime_error("TAP block at offset " + std::to_string(at) + " says " + std::to_string(length) +
                               " bytes but the file ends first");
    }
    blocks.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(at + 2),
                        image.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
  }
  return blocks;
}

std::vector<TapeBlock> ReadTapFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the tape " + path.string());
  // The extra parentheses stop this from being parsed as a function declaration.
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return ParseTap(image);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(path.string() + ": " + error.what());
  }
}

LoadResult LoadBlock(std::span<const std::uint8_t> block, const LoadRequest& request,
                     std::span<std::uint8_t, 0x10000> memory) {
  // Starts as BlockTooShort, so the returns taken when the bytes run out need not set an outcome.
  LoadResult result{LoadOutcome::BlockTooShort, request.address, request.length, 0, 0};
  if (block.empty()) return result;
  result.last_byte = block[0];
  if (block[0] != request.flag) {
    result.outcome = LoadOutcome::WrongFlag;
    return result;
  }
  result.parity = block[0];
  std::size_t at = 1;
  while (result.length_left > 0) {
    if (at == block.size()) return result;
    const std::uint8_t byte = block[at++];
    if (request.verify) {
      if (memory[result.address] != byte) {
        // Returns before the address and count move, leaving both at the byte that differs.
        result.outcome = LoadOutcome::VerifyMismatch;
        return result;
      }
    } else if (result.address >= 0x4000) {
      memory[result.address] = byte;
    }
    result.parity ^= byte;
    result.last_byte = byte;
    // Wraps from 0xFFFF to 0, so the index stays inside the 64K.
    ++result.address;
    --result.length_left;
  }
  if (at == block.size()) return result;
  result.last_byte = block[at];
  result.parity ^= block[at];
  // Flag 0xFF, data 0x01 0x02 and checksum 0xFC: 0xFF ^ 0x01 ^ 0x02 = 0xFC, and ^ 0xFC = 0, so
  // Loaded. Bytes beyond the checksum are ignored.
  result.outcome = result.parity == 0 ? LoadOutcome::Loaded : LoadOutcome::ChecksumFailed;
  return result;
}

const TapeBlock& TapeDeck::Play() {
  // On an empty deck at() throws std::out_of_range before the modulo below could divide by zero.
  const TapeBlock& block = blocks_.at(next_);
  next_ = (next_ + 1) % blocks_.size();
  return block;
}

}  // namespace nibblewire::spectrum48
