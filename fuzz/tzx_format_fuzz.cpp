// SPDX-License-Identifier: GPL-3.0-or-later
// Any file as a .TZX image, walked on memory alone with the steps the
// server's reader takes (StepTzxBlock): every step makes progress, lies
// within the file or ends the readable tape, and keeps a data block's bytes
// inside the block; each step sees the file's bytes only up to its end. Then
// libspectrum, the reference reader, judges the data blocks the walk finds.
#include <libspectrum.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "tape/tzx_format.h"

namespace {

using namespace nibblewire;
using nibblewire::fuzz::Require;
using Bytes = std::vector<std::uint8_t>;

// A data block of the readable tape: its bytes as L sends them, the flag
// first, before any filler; and whether it says its last byte holds no bit
// (a used-bits count of 0 in a turbo-speed or pure data block).
struct WalkedBlock {
  Bytes bytes;
  bool last_byte_empty = false;
};

bool LastByteEmpty(std::span<const std::uint8_t> file, std::int64_t offset) {
  const auto at = static_cast<std::size_t>(offset);
  return (file[at] == 0x11 && file[at + 13] == 0) || (file[at] == 0x14 && file[at + 5] == 0);
}

// The data blocks of the readable tape, in order, and whether a block that
// libspectrum measures by other rules than its length field was stepped over.
struct Walk {
  std::vector<WalkedBlock> blocks;
  bool measured_otherwise = false;
  bool whole = false;  // the last block ends at the file's end
  bool generalized = false;  // a generalized data block (0x19) was stepped over
};

std::uint32_t Little(std::span<const std::uint8_t> file, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width; i-- > 0;) value = value << 8 | file[at + static_cast<std::size_t>(i)];
  return value;
}

// Whether libspectrum measures the block at offset otherwise than by its
// length field: a "stop if 48K" (0x2A) or "set signal level" (0x2B) block
// whose field gives other than its fixed body (0 and 1 bytes), or a select
// (0x28) or archive information (0x32) block whose entries, which it reads
// one by one, end elsewhere than the field says.
bool MeasuredOtherwise(std::span<const std::uint8_t> file, std::int64_t offset) {
  const auto at = static_cast<std::size_t>(offset);
  if (at + 3 > file.size()) return false;
  const std::uint8_t id = file[at];
  if ((id == 0x2A || id == 0x2B) && at + 5 <= file.size()) return Little(file, at + 1, 4) != (id == 0x2A ? 0u : 1u);
  if (id != 0x28 && id != 0x32) return false;
  // Each entry: a select's 16-bit offset, or an archive text's ID, then a
  // length and that many bytes.
  const std::size_t stated = Little(file, at + 1, 2);
  const std::size_t entry_head = id == 0x28 ? 3 : 2;
  std::size_t inner = 1;
  if (at + 4 > file.size()) return true;
  for (unsigned entry = file[at + 3]; entry > 0; --entry) {
    if (at + 3 + inner + entry_head > file.size()) return true;
    inner += entry_head + file[at + 3 + inner + entry_head - 1];
  }
  return inner != stated;
}

Walk WalkDataBlocks(std::span<const std::uint8_t> file) {
  Walk walk;
  std::vector<WalkedBlock>& blocks = walk.blocks;
  if (file.size() < kTzxHeaderSize || !HasTzxSignature(file)) return walk;
  const auto size = static_cast<std::int64_t>(file.size());
  std::int64_t offset = static_cast<std::int64_t>(kTzxHeaderSize);
  for (;;) {
    const auto head_length = static_cast<std::size_t>(std::clamp<std::int64_t>(size - offset, 0, kTzxLongestBlockHead));
    const TzxStep step =
        StepTzxBlock(file.subspan(std::min(static_cast<std::size_t>(offset), file.size()), head_length), offset, size);
    walk.measured_otherwise |= MeasuredOtherwise(file, offset);
    walk.generalized |= offset < size && file[static_cast<std::size_t>(offset)] == 0x19;
    if (step.kind == TzxStep::Kind::End) {
      walk.whole = offset == size;
      break;
    }
    Require(step.next_block > offset, "every step moves past the block it stands on");
    if (step.kind == TzxStep::Kind::Skip) {
      Require(step.next_block <= size, "a block stepped over lies within the file");
    } else {
      Require(step.data_start > offset && step.data_start < size, "a data block's flag lies within the file");
      Require(step.data_end > step.data_start && step.data_end <= step.next_block,
              "a data block's data lie inside the block");
      const auto end = static_cast<std::size_t>(std::min(step.data_end, size));
      blocks.push_back({Bytes(file.begin() + static_cast<std::ptrdiff_t>(step.data_start),
                              file.begin() + static_cast<std::ptrdiff_t>(end)),
                        LastByteEmpty(file, offset)});
    }
    offset = step.next_block;
  }
  return walk;
}

// The fuzzer feeds it malformed files on purpose: its complaints are expected.
libspectrum_error Quiet(libspectrum_error error, const char*, va_list) { return error; }

bool IsDataBlock(libspectrum_tape_type type) {
  return type == LIBSPECTRUM_TAPE_BLOCK_ROM || type == LIBSPECTRUM_TAPE_BLOCK_TURBO ||
         type == LIBSPECTRUM_TAPE_BLOCK_PURE_DATA;
}

// libspectrum's data blocks (0x10, 0x11, 0x14) with their bytes, when it
// reads the file as a TZX; nothing when it refuses the file.
//
// The differences from our walk that are intended, and so not judged:
// - libspectrum unpacks a file that looks gzip-, bzip2- or zip-compressed
//   even when told it is a TZX, which our reader never does: only files
//   with the TZX signature, which none of those has, are shown to it.
// - libspectrum refuses a file holding some blocks it does not read (0x16,
//   0x17, 0x18, 0x26, 0x34, 0x40 or an ID the format does not define) or a
//   block whose inner fields disagree with its length; our reader steps over
//   every block by its length, so such a file gives no judgement.
// - libspectrum refuses a file that ends inside a block, and 1.5.0 reads
//   past its own buffer doing so on some (a snapshot block, 0x40, whose
//   length passes the end); our readable tape runs up to that block, and a
//   data block that the end cuts short is sent up to the end, then filler.
//   Only files that our walk reads to their last byte are shown to it.
// - libspectrum 1.5.0 reads past its own buffer on a generalized data block
//   (0x19) whose symbol tables pass the block's end; files holding one are
//   not shown to it.
// - A data block of no bytes is a block to libspectrum; our reader, with no
//   flag to send, steps over it, so such blocks are left out of its list.
// - A turbo-speed or pure data block whose last byte holds no bit (used bits
//   0, which the format does not allow) comes out of libspectrum a byte
//   short; our reader sends the block's stated length, as the ROM loads whole
//   bytes. Files holding one are not judged.
// - libspectrum takes the body of a "stop if 48K" block (0x2A) as its 4-byte
//   length field alone and that of "set signal level" (0x2B) as the field
//   and one byte, whatever the field says, and measures select (0x28) and
//   archive information (0x32) by their entries; our reader steps over each
//   by its length field, as over every block, so a file where the two
//   measures part is not judged (the tapes after such a block differ).
std::optional<std::vector<Bytes>> LibspectrumDataBlocks(std::span<const std::uint8_t> file) {
  if (file.size() < kTzxHeaderSize || !HasTzxSignature(file)) return std::nullopt;
  libspectrum_error_function = Quiet;
  libspectrum_tape* tape = libspectrum_tape_alloc();
  std::optional<std::vector<Bytes>> blocks;
  if (libspectrum_tape_read(tape, file.data(), file.size(), LIBSPECTRUM_ID_TAPE_TZX, nullptr) ==
      LIBSPECTRUM_ERROR_NONE) {
    blocks.emplace();
    libspectrum_tape_iterator it;
    for (libspectrum_tape_block* block = libspectrum_tape_iterator_init(&it, tape); block != nullptr;
         block = libspectrum_tape_iterator_next(&it)) {
      if (!IsDataBlock(libspectrum_tape_block_type(block))) continue;
      const libspectrum_byte* data = libspectrum_tape_block_data(block);
      const std::size_t length = libspectrum_tape_block_data_length(block);
      if (length > 0) blocks->emplace_back(data, data + length);
    }
  }
  libspectrum_tape_free(tape);
  return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact copy, so that AddressSanitizer stops any read past the file's end.
  const Bytes file(data, data + size);
  const Walk ours = WalkDataBlocks(file);
  if (ours.measured_otherwise || !ours.whole || ours.generalized) return 0;
  const std::optional<std::vector<Bytes>> theirs = LibspectrumDataBlocks(file);
  if (!theirs) return 0;
  std::vector<Bytes> expected;
  for (const WalkedBlock& block : ours.blocks) {
    if (block.last_byte_empty) return 0;
    expected.push_back(block.bytes);
  }
  Require(expected == *theirs, "the data blocks are the ones libspectrum reads, in order");
  return 0;
}
