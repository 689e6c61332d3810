#include "tape/tape_saving.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "link/nibble_link.h"
#include "link/request_framing.h"
#include "platform/file_error.h"
#include "platform/save_cut_back.h"
#include "state/server_state.h"
#include "tape/tzx_format.h"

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
  ReceiveBytes(state.port, run);

  DosFile records_file = OpenTapeFile(state, state.CurrentTape.name, RecordSize::Block);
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

namespace {

// The bytes that go before the block's own: a .TAP block's length field, or
// the ID, pause and data length of a .TZX standard-speed block, after the
// file header when the image is still empty.
void WriteBlockHead(DosFile& file, ImageFormat format, std::int32_t block_length) {
  const auto low = static_cast<std::uint8_t>(block_length % 256);
  const auto high = static_cast<std::uint8_t>(block_length / 256);
  if (format == ImageFormat::Tap) {
    file.WriteByte(low);
    file.WriteByte(high);
    return;
  }
  if (file.Size() == 0) file.Write(kTzxHeader);
  const std::array<std::uint8_t, 5> head = {
      kTzxStandardSpeedBlock,
      static_cast<std::uint8_t>(kTzxSavedBlockPause % 256), static_cast<std::uint8_t>(kTzxSavedBlockPause / 256),
      low, high};
  file.Write(head);
}

}  // namespace

std::optional<ImageFormat> SavedFormatOf(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.back() == 'P') return ImageFormat::Tap;
  if (name.back() == 'X') return ImageFormat::Tzx;
  return std::nullopt;
}

void SaveTapeBlock(ServerState& state) {
  std::optional<ImageFormat> format = SavedFormatOf(state.CurrentTape.name);
  if (!format) {
    // The ScratchTape stands for TEMP on drive C: a drive that may not be
    // written takes no block there either, wherever the file itself lives.
    if (state.disk.WriteProtected()) {
      FileError error(kWriteProtected, std::source_location::current());
      error.Describe("save into", "the scratch tape of a served folder that may not be written");
      throw error;
    }
    MakeScratchTapeCurrent(state);
    format = ImageFormat::Tap;
    // L never sends what lies here: the Spectrum's user should know.
    WriteServerLine(state,
                    "S with no tape image current: the block goes to the scratch tape, which shut-down keeps as "
                    "SAVED-<n>.TAP beside it");
    state.note.outcome = "into the scratch tape: no tape image current";
  }
  DosFile& file = state.CurrentTape.file;
  // An image removed from the disk while current would take the block into
  // a file that no name reaches any more.
  if (!file.IsOnDisk()) ThrowFileError(kFileNotFound, std::source_location::current());
  file.Seek(file.Size());
  const std::int32_t data_length = ReceiveCount(state.port);
  const std::int32_t block_length = data_length + 2;  // flag, data and checksum
  if (data_length > kMaxSavedDataLength) {
    for (std::int32_t i = 0; i < block_length; ++i) ReceiveDataByte(state);
    std::fprintf(stderr, "nibblewire: a saved block of %d data bytes was not stored: a tape block holds at most %d\n",
                 static_cast<int>(data_length), static_cast<int>(kMaxSavedDataLength));
    state.note.outcome = "a block of " + std::to_string(data_length) +
                         " data bytes taken and dropped: a tape block holds at most 65533";
    return;
  }
  // From the first byte written until the last, a save that ends early
  // leaves the image as it was.
  SaveCutBack cut_back(file);
  WriteBlockHead(file, *format, block_length);
  ReceiveTapeBytes(state, block_length - 1);
  cut_back.Keep();
  state.note.blocks = 1;
  state.note.bytes = block_length;  // flag, data and checksum
}

}  // namespace nibblewire
