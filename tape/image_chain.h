// SPDX-License-Identifier: GPL-3.0-or-later
// The chain of blocks of a tape image, as S finds it before it appends: in
// a .TAP the blocks from offset 0, each after the one before; in a .TZX the
// blocks after its 10-byte header. The chain is whole when its last block
// ends exactly at the file's end. A server killed in the middle of a save
// (SIGKILL, a power cut) leaves it ending inside a block instead, and a save
// appended after that would be swallowed by the cut block's length for
// ever: S cuts such a dangling tail back to the last whole block first.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

namespace nibblewire {

struct ServerState;

enum class ImageFormat { Tap, Tzx };

// Where the chain ends, and what lies after its last whole block.
struct ChainFinding {
  enum class Kind {
    Whole,         // the last whole block ends at the file's end
    DanglingTail,  // what a save cut short leaves: a block of the kind S writes, its end missing
    Broken,        // a block of another kind runs past the end, or a .TZX lacks its header
  };
  Kind kind = Kind::Whole;
  std::int64_t whole_to = 0;  // the end of the last whole block (the header's for a .TZX without one)
};

// Reads count bytes of the image at offset into bytes (count lies within the file).
using ChainReader = std::function<void(std::int64_t offset, std::span<std::uint8_t> bytes)>;

// Before S appends to the CurrentTape: follows its chain from where the
// last save left it (ChainRecord), cuts a dangling tail back with one line
// on stderr, and says once on stderr when the chain is broken, leaving
// such an image as it is. Notes either in the request's outcome. Gives the
// image's size in bytes once mended: where the block is appended.
std::int32_t MendChainEnd(ServerState& state, ImageFormat format);

}  // namespace nibblewire
