// SPDX-License-Identifier: GPL-3.0-or-later
#include "tape/tape_loading.h"

#include <algorithm>
#include <array>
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
  // Past the file's end each byte of the run is its place in the run, modulo
  // 256: every 256 bytes of filler from here on are the same.
  std::array<std::uint8_t, 256> filler;
  for (std::size_t k = 0; k < filler.size(); ++k) {
    filler[k] = static_cast<std::uint8_t>((i + static_cast<std::int32_t>(k)) % 256);
  }
  for (; i <= count; i += static_cast<std::int32_t>(filler.size())) {
    const std::size_t left = static_cast<std::size_t>(count - i + 1);
    SendBytes(state.port, std::span(filler).first(std::min(left, filler.size())));
  }
}

void LoadTapeBlock(ServerState& state) {
  DosFile& file = state.CurrentTape.file;
  std::uint8_t flag = kEmptyTapeFlag;
  std::int32_t length_less_two = 0;
  std::int32_t size = file.Size();
  if (file.Position() >= size) file.Seek(0);  // the rewind, after the last block or a save
  if (file.Position(CallStep("is there a block")) < size) {
    std::array<std::uint8_t, 3> head;  // the length field, low byte first, and the flag
    file.Read(head);
    flag = head[2];
    length_less_two = head[0] + 256 * head[1] - 2;  // -2 or -1 for a length of 0 or 1
  }
  // Fixed before anything is sent: P + N + 2 for a block at P, 1 for an empty file.
  std::int32_t next_block = file.Position(CallStep("after the head")) + length_less_two + 1;

  SendByte(state.port, flag);
  const std::int32_t wanted = ReceiveCount(state.port);
  SendTapeBytes(state, wanted + 1, size);
  state.note.blocks = 1;
  state.note.bytes = std::int64_t{wanted} + 2;  // the flag, the bytes asked for and one more
  if (flag == kEmptyTapeFlag && size == 0) state.note.outcome = "the tape is empty: flag 233 sent";

  if (next_block >= size) next_block = 0;
  file.Seek(next_block, CallStep("to the next block"));
}

}  // namespace nibblewire
