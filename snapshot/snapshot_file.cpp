#include "snapshot/snapshot_file.h"

#include <algorithm>
#include <span>

#include "server/server_state.h"

namespace nibblewire {

std::int32_t LoadSnapshotFile(ServerState& state) {
  TapeState& tape = state.CurrentTape;
  tape.file.Close();
  OpenCurrentTapeFile(state);
  const std::int32_t size = tape.file.Size();
  std::int32_t records = 0;
  if (size / kRecordBytes >= 1) {
    DosFile bulk = state.disk.Open(tape.name, RecordSize::Block);
    records = std::min(size / kRecordBytes, kMaxBufferRecords);
    bulk.Read(std::span(state.TransferBuffer).first(static_cast<std::size_t>(records * kRecordBytes)));
    bulk.Close();
  }
  tape.file.Seek(records * kRecordBytes);
  const std::int32_t count = std::min(size, kSnapshotLoadLimit);
  for (std::int32_t offset = records * kRecordBytes; offset < count; ++offset) {
    state.TransferBuffer[static_cast<std::size_t>(offset)] = tape.file.ReadByte();
  }
  return count;
}

}  // namespace nibblewire
