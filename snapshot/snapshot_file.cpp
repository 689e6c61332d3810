#include "snapshot/snapshot_file.h"

#include <algorithm>
#include <span>

#include "state/server_state.h"

namespace nibblewire {

std::int32_t LoadSnapshotFile(ServerState& state) {
  TapeState& tape = state.CurrentTape;
  tape.file.Close();
  OpenCurrentTapeFile(state);
  const std::int32_t size = tape.file.Size();
  std::int32_t records = 0;
  if (size / kRecordBytes >= 1) {
    // A second handle on the same file, in 128-byte records, for one read.
    DosFile second = state.disk.Open(tape.name, RecordSize::Block);
    records = std::min(size / kRecordBytes, kMaxBufferRecords);
    second.Read(std::span(state.TransferBuffer).first(static_cast<std::size_t>(records * kRecordBytes)));
    second.Close();
  }
  const std::int32_t bulk = records * kRecordBytes;
  tape.file.Seek(bulk);
  // The tail, fewer than 128 bytes (or 70 past the 390th record), in the
  // current file's single-byte records, each to the index of its offset.
  const std::int32_t count = std::min(size, kSnapshotLoadLimit);
  if (count > bulk) {
    tape.file.Read(std::span(state.TransferBuffer).subspan(static_cast<std::size_t>(bulk),
                                                           static_cast<std::size_t>(count - bulk)));
  }
  return count;
}

}  // namespace nibblewire
