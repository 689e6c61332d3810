// SPDX-License-Identifier: GPL-3.0-or-later
// The layout of a .TZX tape image (format version 1.20), as far as the server
// needs it: the file header, and the extent of each block, so that a reader
// can step from block to block and find the ones that carry ROM-format data.
// Pure byte work: no I/O.
//
//   offset 0   "ZXTape!"  0x1A  major  minor      the 10-byte file header
//   offset 10  ID  body   ID  body  ...           blocks, one after another
//
// Each block is its ID byte and a body whose length follows from a fixed
// part and, for most IDs, a count in that fixed part. A block ID that the
// format does not define starts with a 32-bit length of the rest of the
// block, as the format's extension rule asks of every new block.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace nibblewire {

inline constexpr std::size_t kTzxHeaderSize = 10;
// The header S writes into an empty image: the signature, then version 1.20.
inline constexpr std::array<std::uint8_t, kTzxHeaderSize> kTzxHeader = {
    'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
// The most bytes, the ID included, that tell any block's extent: the ID, a
// custom-information block's 16-byte name and its 32-bit length.
inline constexpr std::size_t kTzxLongestBlockHead = 21;

// The block ID of the standard-speed data block, the one S appends: the ID,
// the pause after it in ms (16 bits), the length of its data (16 bits), then
// the data as a .TAP block holds it after its length field.
inline constexpr std::uint8_t kTzxStandardSpeedBlock = 0x10;
inline constexpr std::uint16_t kTzxSavedBlockPause = 1000;

// Where one block lies, counted from its ID byte. Lengths are 64-bit, since a
// 32-bit length of an unknown block and its head together pass 32 bits.
struct TzxBlockExtent {
  std::int64_t length = 0;       // the whole block, its ID included
  bool carries_data = false;     // a standard-speed, turbo-speed or pure data block (0x10, 0x11, 0x14)
  std::int64_t data_offset = 0;  // of such a block: where its data starts, flag first
  std::int64_t data_length = 0;  // and how many bytes it holds
};

// True when header begins with the signature "ZXTape!" 0x1A. The version
// bytes are not judged: every 1.x file keeps the block layout above.
bool HasTzxSignature(std::span<const std::uint8_t> header);

// The extent of the block whose ID is head[0], from the first bytes of the
// block (kTzxLongestBlockHead are always enough); nothing when head ends
// before the fields that give its length.
std::optional<TzxBlockExtent> MeasureTzxBlock(std::span<const std::uint8_t> head);

// What the block at offset of a file of file_size bytes is to a reader that
// walks the tape from block to block.
struct TzxStep {
  enum class Kind {
    Data,  // a data block holding a byte, its flag at least within the file
    Skip,  // any other block, lying wholly within the file
    End,   // the readable tape ends here
  };
  Kind kind = Kind::End;
  std::int64_t data_start = 0;  // of a data block: its flag's offset
  std::int64_t data_end = 0;    // and the end of its data, which may pass the file's end
  std::int64_t next_block = 0;  // of Data and Skip: where the block after it begins
};

// One step of the walk, from the first bytes of the block at offset (up to
// kTzxLongestBlockHead, fewer only at the file's end). The readable tape ends
// at the file's end, at a block whose fixed part the file cuts short, at a
// data block whose flag lies past the end and at any other block whose body
// runs past it. A data block of no bytes is stepped over as any other block.
TzxStep StepTzxBlock(std::span<const std::uint8_t> head, std::int64_t offset, std::int64_t file_size);

}  // namespace nibblewire
