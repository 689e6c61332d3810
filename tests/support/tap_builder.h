// SPDX-License-Identifier: GPL-3.0-or-later
// TAP fixtures built in code: one TapeBlock from its flag and data (length
// field, flag, data, XOR checksum), images joined from blocks, and data bytes
// that do not repeat within a block, so that a byte sent from the wrong
// offset shows; and the counted text of O, E, C and D as the Spectrum sends
// it, the one encoder of it for every test.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace nibblewire::testing {

using Bytes = std::vector<std::uint8_t>;

// N = data + 2, low byte first, then the flag, the data and the checksum.
Bytes TapBlock(std::uint8_t flag, const Bytes& data);
// The XOR of the flag and every data byte.
std::uint8_t TapChecksum(std::uint8_t flag, const Bytes& data);
// The pieces one after another.
Bytes Join(std::initializer_list<Bytes> pieces);
// count bytes of a fixed pseudo-random run, different for each seed.
Bytes PatternBytes(std::size_t count, std::uint32_t seed);
// The count of the text's characters, low byte first, then the characters.
Bytes CountedText(std::string_view text);
// The bytes from..from+count-1 of bytes, for expected runs.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count);

}  // namespace nibblewire::testing
