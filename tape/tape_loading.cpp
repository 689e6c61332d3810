// SPDX-License-Identifier: GPL-3.0-or-later
#include "tape/tape_loading.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "link/nibble_link.h"
#include "link/request_framing.h"
#include "state/server_state.h"

namespace nibblewire {
namespace {

// The bulk part of a run: the whole records from the one that holds the read
// head, read in one call through a second handle, the bytes before the head
// skipped rather than read singly first. Returns the bytes sent.
std::int32_t SendWholeRecords(ServerState& state, std::int32_t position, std::int32_t sendable) {
  DosFile& file = state.CurrentTape.file;
  const std::int32_t first_record = position / kRecordBytes;
  const std::int32_t skipped = position % kRecordBytes;
  const std::int32_t records = std::min((sendable + skipped) / kRecordBytes, kMaxBufferRecords);
  const std::int32_t bytes = records * kRecordBytes;

  DosFile records_file = state.disk.Open(state.CurrentTape.name, RecordSize::Block);
  records_file.Seek(first_record);
  file.Seek((first_record + records) * kRecordBytes, CallStep("past the run"));
  records_file.Read(std::span(state.TransferBuffer).first(static_cast<std::size_t>(bytes)));
  records_file.Close();

  SendBytes(state.port, std::span(state.TransferBuffer)
                            .subspan(static_cast<std::size_t>(skipped), static_cast<std::size_t>(bytes - skipped)));
  return bytes - skipped;
}

// Past the file's end each byte of the run is its place in the run, modulo
// 256, counted from first: every 256 bytes of filler are the same.
void SendFiller(ServerState& state, std::int32_t first, std::int32_t count) {
  std::array<std::uint8_t, 256> filler;
  for (std::size_t k = 0; k < filler.size(); ++k) {
    filler[k] = static_cast<std::uint8_t>((first + static_cast<std::int32_t>(k)) % 256);
  }
  for (std::int32_t i = first; i <= count; i += static_cast<std::int32_t>(filler.size())) {
    const std::size_t left = static_cast<std::size_t>(count - i + 1);
    SendBytes(state.port, std::span(filler).first(std::min(left, filler.size())));
  }
}

// The length field, the flag and the bytes of a run too short for the bulk
// path (fewer than 128 bytes): one read at the read head serves a header
// block, or any short block, whole, and tells where the file ends if it
// ends within it.
constexpr std::int32_t kBlockHead = 3;
constexpr std::size_t kHeadWindow = kBlockHead + kRecordBytes - 1;

}  // namespace

void SendTapeBytes(ServerState& state, std::int32_t count, std::int32_t end) {
  DosFile& file = state.CurrentTape.file;
  std::int32_t position = file.Position();
  std::int32_t available = std::max(end - position, 0);
  if (std::min(count, available) >= kRecordBytes) {
    const std::int32_t sent = SendWholeRecords(state, position, std::min(count, available));
    count -= sent;
    position += sent;
    available -= sent;
  }
  // Nothing else touches the file while the run goes out, so what is left of
  // it is known once and comes in reads of 390 records' worth at a time: a
  // block past the 390 records costs one read more, not one a byte.
  std::int32_t i = 1;
  while (i <= count && available > 0) {
    const auto chunk =
        static_cast<std::size_t>(std::min({count - i + 1, available, kMaxBufferRecords * kRecordBytes}));
    const auto bytes = std::span(state.TransferBuffer).first(chunk);
    file.Read(bytes);
    SendBytes(state.port, bytes);
    i += static_cast<std::int32_t>(chunk);
    available -= static_cast<std::int32_t>(chunk);
  }
  SendFiller(state, i, count);
}

void LoadTapeBlock(ServerState& state) {
  DosFile& file = state.CurrentTape.file;
  std::uint8_t flag = kEmptyTapeFlag;
  std::int32_t length_less_two = 0;
  // A read that finds nothing at the head finds it at or past the end of
  // the file: the rewind, after the last block or a save.
  std::array<std::uint8_t, kHeadWindow> window;
  std::int32_t head = file.Position();
  std::size_t got = file.ReadUpTo(window, CallStep("the head"));
  if (got == 0 && head > 0) {
    file.Seek(0);
    head = 0;
    got = file.ReadUpTo(window, CallStep("after the rewind"));
  }
  // Known only when the file ends within the window; a longer file's size
  // is asked for where a run or the next block reaches past the window.
  const bool ends_in_window = got < window.size();
  std::optional<std::int32_t> size;
  if (ends_in_window) size = head + static_cast<std::int32_t>(got);
  if (got > 0) {
    // One or two bytes before the end: the head itself is cut short, and
    // its read fails as any short read does.
    if (got < kBlockHead) {
      file.Seek(head, CallStep("back to the cut head"));
      file.Read(std::span(window).first(kBlockHead));
    }
    flag = window[2];
    length_less_two = window[0] + 256 * window[1] - 2;  // -2 or -1 for a length of 0 or 1
  }
  // Fixed before anything is sent: P + N + 2 for a block at P, 1 for an empty file.
  std::int32_t next_block = head + (got > 0 ? kBlockHead : 0) + length_less_two + 1;

  SendByte(state.port, flag);
  const std::int32_t wanted = ReceiveCount(state.port);
  const std::int32_t count = wanted + 1;
  const auto in_window = static_cast<std::int32_t>(got > 0 ? got - kBlockHead : 0);
  if (count <= in_window || ends_in_window) {
    // Fewer than 128 bytes of the file: no bulk path, and filler after them.
    const std::int32_t from_file = std::min(count, in_window);
    SendBytes(state.port, std::span(window).subspan(kBlockHead, static_cast<std::size_t>(from_file)));
    SendFiller(state, from_file + 1, count);
  } else {
    file.Seek(head + kBlockHead, CallStep("past the head"));
    size = file.Size();
    SendTapeBytes(state, count, *size);
  }
  state.note.blocks = 1;
  state.note.bytes = std::int64_t{wanted} + 2;  // the flag, the bytes asked for and one more
  if (got == 0) state.note.outcome = "the tape is empty: flag 233 sent";

  if (!size && next_block >= head + static_cast<std::int32_t>(window.size())) {
    size = file.Size(CallStep("for the next block"));
  }
  if (size && next_block >= *size) next_block = 0;
  file.Seek(next_block, CallStep("to the next block"));
}

}  // namespace nibblewire
