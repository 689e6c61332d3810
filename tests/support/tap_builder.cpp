// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/tap_builder.h"

#include <stdexcept>

namespace nibblewire::testing {

// Builds the byte vectors that tests feed to the server or compare with its answers. Blocks get
// their length and checksum here, so a test gives only flag and data, and each function returns a
// new vector and keeps no state between calls.
std::uint8_t TapChecksum(std::uint8_t flag, const Bytes& data) {
  std::uint8_t sum = flag;
  for (std::uint8_t byte : data) sum ^= byte;
  return sum;
}

Bytes TapBlock(std::uint8_t flag, const Bytes& data) {
  const std::size_t length = data.size() + 2;
  if (length > 0xFFFF) throw std::invalid_argument("a TapeBlock carries at most 65533 data bytes");
  // Flag 0x05 with the data byte 0x61 gives 03 00 05 61 64: the length 3 counts flag, data and
  // checksum, but not its own two bytes.
  Bytes block = {static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8), flag};
  block.insert(block.end(), data.begin(), data.end());
  block.push_back(TapChecksum(flag, data));
  return block;
}

Bytes Join(std::initializer_list<Bytes> pieces) {
  Bytes joined;
  for (const Bytes& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
  return joined;
}

Bytes PatternBytes(std::size_t count, std::uint32_t seed) {
  Bytes bytes(count);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;  // a plain linear congruential run
    // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
    // periods.
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
  if (from + count > bytes.size()) throw std::out_of_range("slice past the end of the fixture");
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

Bytes CountedText(std::string_view text) {
  Bytes bytes;
  bytes.reserve(text.size() + 2);
  // 300 characters are 0x012C, sent as 2C 01.
  bytes.push_back(static_cast<std::uint8_t>(text.size() & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(text.size() >> 8 & 0xFF));
  for (const char c : text) bytes.push_back(static_cast<std::uint8_t>(c));
  return bytes;
}

}  // namespace nibblewire::testing
