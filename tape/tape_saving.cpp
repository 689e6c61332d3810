#include "tape/tape_saving.h"

#include <algorithm>
#include <span>

#include "link/nibble_link.h"
#include "link/request_framing.h"
#include "server/server_state.h"

namespace nibblewire {
namespace {

std::uint8_t ReceiveDataByte(ServerState& state) { return ReceiveByte(state.port, ReceiveMode::DataMode); }

// The bulk run: the records arrive whole in the TransferBuffer and reach the
// file in one write at its end, which lies on a record boundary here. The
// CurrentTape's own handle is closed meanwhile and opened anew afterwards.
void ReceiveWholeRecords(ServerState& state, std::int32_t records) {
  state.CurrentTape.file.Close();
  const auto bytes = static_cast<std::size_t>(records * kRecordBytes);
  const auto run = std::span(state.TransferBuffer).first(bytes);
  for (std::uint8_t& byte : run) byte = ReceiveDataByte(state);

  DosFile records_file = state.disk.Open(state.CurrentTape.name, RecordSize::Block);
  records_file.Seek(records_file.Size());
  records_file.Write(run);
  records_file.Close();

  OpenCurrentTapeFile(state);
  state.CurrentTape.file.Seek(state.CurrentTape.file.Size());
}

}  // namespace

void ReceiveTapeBytes(ServerState& state, std::int32_t count) {
  std::int32_t length = state.CurrentTape.file.Position();
  while (count > 0 && length % kRecordBytes != 0) {
    state.CurrentTape.file.WriteByte(ReceiveDataByte(state));
    ++length;
    --count;
  }
  if (count >= kRecordBytes) {
    const std::int32_t records = std::min(count / kRecordBytes, kMaxBufferRecords);
    ReceiveWholeRecords(state, records);
    count -= records * kRecordBytes;
  }
  for (; count > 0; --count) state.CurrentTape.file.WriteByte(ReceiveDataByte(state));
  state.CurrentTape.file.WriteByte(ReceiveDataByte(state));  // the last byte always comes singly
}

void SaveTapeBlock(ServerState& state) {
  const std::string& name = state.CurrentTape.name;
  if (name.empty() || name.back() != 'P') MakeScratchTapeCurrent(state);
  DosFile& file = state.CurrentTape.file;
  file.Seek(file.Size());
  const std::int32_t data_length = ReceiveCount(state.port);
  const std::int32_t block_length = data_length + 2;  // flag, data and checksum
  if (data_length > kMaxSavedDataLength) {
    for (std::int32_t i = 0; i < block_length; ++i) ReceiveDataByte(state);
    return;
  }
  file.WriteByte(static_cast<std::uint8_t>(block_length % 256));
  file.WriteByte(static_cast<std::uint8_t>(block_length / 256));
  ReceiveTapeBytes(state, block_length - 1);
}

}  // namespace nibblewire
