// SPDX-License-Identifier: GPL-3.0-or-later
// The cassette in the emulated 48K: the blocks of a TAP file, played in order
// and from the first again after the last, and the ROM's LD-BYTES (0x0556)
// done in one go on the block under the head, as the ROM itself would end:
//
//   entry  A  = the flag the block must carry    IX = where the data goes
//          DE = the number of data bytes          carry set = LOAD, clear = VERIFY
//   read   the flag, DE data bytes, then one more byte; the XOR of all of them
//          (flag and checksum included) must be 0
//   exit   carry set on success; clear on a wrong flag (nothing loaded), a
//          byte that VERIFY finds different, a block that ends early (what
//          came is loaded) or a checksum that fails (all DE bytes loaded)
//          IX and DE advance over the bytes loaded, as the ROM's loop leaves them
//
// Like a cassette, a block that does not fit is passed over all the same:
// the next call gets the next block.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace nibblewire::spectrum48 {

using TapeBlock = std::vector<std::uint8_t>;  // flag, data, checksum

// The blocks of a TAP image: each a length word (low byte first) and that many
// bytes. Throws std::runtime_error naming the offset of a block that is cut short.
std::vector<TapeBlock> ParseTap(std::span<const std::uint8_t> image);
std::vector<TapeBlock> ReadTapFile(const std::filesystem::path& path);

struct LoadRequest {
  std::uint8_t flag;
  bool verify;  // VERIFY compares instead of loading
  std::uint16_t address;
  std::uint16_t length;
};

enum class LoadOutcome { Loaded, WrongFlag, VerifyMismatch, BlockTooShort, ChecksumFailed };

struct LoadResult {
  LoadOutcome outcome;
  std::uint16_t address;      // IX on return
  std::uint16_t length_left;  // DE on return
  std::uint8_t parity;        // the XOR of the bytes read, 0 on success
  std::uint8_t last_byte;     // the last byte read (the ROM's L)
};

// Runs LD-BYTES on one block against 64K of memory; writes below 0x4000 are
// dropped as the ROM's would be.
LoadResult LoadBlock(std::span<const std::uint8_t> block, const LoadRequest& request,
                     std::span<std::uint8_t, 0x10000> memory);

class TapeDeck {
 public:
  TapeDeck() = default;
  explicit TapeDeck(std::vector<TapeBlock> blocks) : blocks_(std::move(blocks)) {}
  bool Empty() const { return blocks_.empty(); }
  std::size_t Position() const { return next_; }
  std::size_t BlockCount() const { return blocks_.size(); }
  // The block under the head; the head moves on to the next, looping.
  const TapeBlock& Play();

 private:
  std::vector<TapeBlock> blocks_;
  std::size_t next_ = 0;
};

}  // namespace nibblewire::spectrum48
