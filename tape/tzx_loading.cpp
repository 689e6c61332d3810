// SPDX-License-Identifier: GPL-3.0-or-later
#include "tape/tzx_loading.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "dos/file_error.h"
#include "link/nibble_link.h"
#include "link/request_framing.h"
#include "state/server_state.h"
#include "tape/tape_loading.h"
#include "tape/tzx_format.h"

namespace nibblewire {
namespace {

// The first read at a head takes a little more than one block's head, so
// that the common load (a data block right at the head) costs one small
// read; a run of blocks to step over is then read in larger windows.
constexpr std::int32_t kFirstWindow = 64;
constexpr std::int32_t kWindow = 4096;

// A data block found from the head: where its bytes lie and where the block
// after it begins. Offsets are 64-bit, as a block's stated extent may pass
// the file's end by far.
struct DataBlock {
  std::int64_t data_start = 0;
  std::int64_t data_end = 0;
  std::int64_t next_block = 0;
};

// Reads the image through the CurrentTape's file a window at a time.
class BlockScanner {
 public:
  BlockScanner(DosFile& file, std::int32_t size) : file_(file), size_(size) {}

  // The first data block that holds a byte, from the block at offset on;
  // nothing when the file ends first or a block runs past its end.
  std::optional<DataBlock> FindDataBlock(std::int64_t offset) {
    for (;;) {
      const TzxStep step = StepTzxBlock(HeadAt(offset), offset, size_);
      switch (step.kind) {
        case TzxStep::Kind::Data: return DataBlock{step.data_start, step.data_end, step.next_block};
        case TzxStep::Kind::Skip: offset = step.next_block; break;
        case TzxStep::Kind::End: return std::nullopt;
      }
    }
  }

  // Reads the file's first bytes: its signature.
  std::span<const std::uint8_t> HeaderBytes() { return Window(0, static_cast<std::int32_t>(kTzxHeaderSize)); }

 private:
  // Up to kTzxLongestBlockHead bytes of the file from offset on, fewer at its
  // end, none past it.
  std::span<const std::uint8_t> HeadAt(std::int64_t offset) {
    if (offset >= size_) return {};
    const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(kTzxLongestBlockHead, size_ - offset));
    return Window(static_cast<std::int32_t>(offset), wanted);
  }

  // The bytes from offset on, at least wanted of them, from the window or
  // from a new read of it.
  std::span<const std::uint8_t> Window(std::int32_t offset, std::int32_t wanted) {
    if (offset < window_start_ || offset + wanted > window_start_ + window_length_) {
      const std::int32_t read_size = reads_ == 0 ? kFirstWindow : kWindow;
      window_start_ = offset;
      window_length_ = std::min(std::max(read_size, wanted), size_ - offset);
      ++reads_;
      file_.Seek(offset);
      file_.Read(std::span(window_).first(static_cast<std::size_t>(window_length_)));
    }
    return std::span(window_).subspan(static_cast<std::size_t>(offset - window_start_),
                                      static_cast<std::size_t>(wanted));
  }

  DosFile& file_;
  std::int32_t size_;
  std::array<std::uint8_t, kWindow> window_{};
  std::int32_t window_start_ = 0;
  std::int32_t window_length_ = 0;
  int reads_ = 0;
};

}  // namespace

void LoadTzxBlock(ServerState& state) {
  DosFile& file = state.CurrentTape.file;
  const std::int32_t size = file.Size();
  BlockScanner scanner(file, size);
  const auto first_block = static_cast<std::int64_t>(kTzxHeaderSize);

  std::int64_t head = file.Position();
  if (head >= size) head = 0;  // the rewind, after the last block or a save
  std::optional<DataBlock> block;
  if (size > 0) {
    if (head < first_block) {
      // A file too short for its header, or with another one, is no tape:
      // it is refused as a tape whose block cannot be read.
      if (size < first_block || !HasTzxSignature(scanner.HeaderBytes()))
        ThrowFileError(kShortRead, CallSite::current());
      head = first_block;
    }
    block = scanner.FindDataBlock(head);
    if (!block && head > first_block) block = scanner.FindDataBlock(first_block);  // the loop to the first
  }

  std::uint8_t flag = kEmptyTapeFlag;
  std::int32_t end = 0;  // a tape without data sends filler alone
  std::int64_t next_block = 0;
  if (block) {
    file.Seek(static_cast<std::int32_t>(block->data_start));
    flag = file.ReadByte();
    end = static_cast<std::int32_t>(std::min<std::int64_t>(block->data_end, size));
    next_block = block->next_block;
  }

  SendByte(state.port, flag);
  const std::int32_t wanted = ReceiveCount(state.port);
  SendTapeBytes(state, wanted + 1, end);
  state.note.blocks = 1;
  state.note.bytes = std::int64_t{wanted} + 2;  // the flag, the bytes asked for and one more
  if (!block) {
    state.note.outcome = size == 0 ? "the tape is empty: flag 233 sent" : "no data block on the tape: flag 233 sent";
  }

  if (next_block >= size) next_block = 0;
  file.Seek(static_cast<std::int32_t>(next_block), CallStep("to the next block"));
}

}  // namespace nibblewire
