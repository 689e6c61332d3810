// SPDX-License-Identifier: GPL-3.0-or-later
#include "tape/tape_saving.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "dos/file_error.h"
#include "dos/file_lock.h"
#include "dos/save_cut_back.h"
#include "host/log_text.h"
#include "link/nibble_link.h"
#include "link/request_framing.h"
#include "state/server_state.h"
#include "tape/image_chain.h"
#include "tape/tzx_format.h"

namespace nibblewire {
namespace {

std::uint8_t ReceiveDataByte(ServerState& state) { return ReceiveByte(state.port, ReceiveMode::DataMode); }

// The bulk run: the records arrive whole in the TransferBuffer and reach the
// file in one write at its end, which lies on a record boundary here. The
// CurrentTape's own handle is closed meanwhile and opened anew afterwards.
// Gives the records as they came.
std::span<const std::uint8_t> ReceiveWholeRecords(ServerState& state, std::int32_t records) {
  state.CurrentTape.file.Close();
  const auto bytes = static_cast<std::size_t>(records * kRecordBytes);
  const auto run = std::span(state.TransferBuffer).first(bytes);
  ReceiveBytes(state.port, run);

  DosFile records_file = OpenTapeFile(state, state.CurrentTape.name, RecordSize::Block);
  records_file.Seek(records_file.Size());
  records_file.Write(run);
  records_file.Close(CallStep("the records"));

  OpenCurrentTapeFile(state, CallStep("anew"));
  state.CurrentTape.file.Seek(state.CurrentTape.file.Size(CallStep("anew")), CallStep("anew"));
  return run;
}

// The format a save into the named image writes, by its last character
// (exactly, as L dispatches): "P" a .TAP, "X" a .TZX; nothing for any other
// name, whose saves go to the ScratchTape.
std::optional<ImageFormat> SavedFormatOf(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.back() == 'P') return ImageFormat::Tap;
  if (name.back() == 'X') return ImageFormat::Tzx;
  return std::nullopt;
}

}  // namespace

std::uint8_t ReceiveTapeBytes(ServerState& state, std::int32_t count, std::span<const std::uint8_t> head) {
  std::uint8_t checksum = 0;
  // A run of bytes taken from the link whole and then written in one write
  // at the current file's end, after the head when that is still to be
  // written: the file sees a call a run, not one a byte. The TransferBuffer
  // is the bulk records' alone.
  std::vector<std::uint8_t> run(head.begin(), head.end());
  auto take_run = [&state, &checksum, &run](std::int32_t length) {
    const std::size_t taken = run.size();
    run.insert(run.end(), static_cast<std::size_t>(length), std::uint8_t{0});
    const auto bytes = std::span(run).subspan(taken);
    ReceiveBytes(state.port, bytes);
    for (const std::uint8_t byte : bytes) checksum ^= byte;
    state.CurrentTape.file.Write(run);
    run.clear();
  };
  const auto head_length = static_cast<std::int32_t>(head.size());
  const std::int32_t past_record = (state.CurrentTape.file.Position() + head_length) % kRecordBytes;
  const std::int32_t alignment = std::min(count, past_record == 0 ? 0 : kRecordBytes - past_record);
  // A block too short for a bulk run goes to the file in one write once its
  // last byte is in, head and all.
  if (count - alignment < kRecordBytes) {
    take_run(count + 1);
    return checksum;
  }
  if (!run.empty()) {
    state.CurrentTape.file.Write(run);
    run.clear();
  }
  if (alignment > 0) take_run(alignment);
  count -= alignment;
  if (count >= kRecordBytes) {
    const std::int32_t records = std::min(count / kRecordBytes, kMaxBufferRecords);
    for (const std::uint8_t byte : ReceiveWholeRecords(state, records)) checksum ^= byte;
    count -= records * kRecordBytes;
  }
  // The rest and the last byte, at most 390 records' worth at a time.
  for (std::int32_t left = count + 1; left > 0;) {
    const std::int32_t length = std::min(left, kMaxBufferRecords * kRecordBytes);
    take_run(length);
    left -= length;
  }
  return checksum;
}

namespace {

// The bytes that go before the block's own: a .TAP block's length field, or
// the ID, pause and data length of a .TZX standard-speed block, after the
// file header when the image is still empty.
std::vector<std::uint8_t> BlockHead(ImageFormat format, std::int32_t block_length, bool empty_image) {
  const auto low = static_cast<std::uint8_t>(block_length % 256);
  const auto high = static_cast<std::uint8_t>(block_length / 256);
  if (format == ImageFormat::Tap) return {low, high};
  std::vector<std::uint8_t> head;
  if (empty_image) head.assign(kTzxHeader.begin(), kTzxHeader.end());
  for (const std::uint8_t byte : {kTzxStandardSpeedBlock, static_cast<std::uint8_t>(kTzxSavedBlockPause % 256),
                                  static_cast<std::uint8_t>(kTzxSavedBlockPause / 256), low, high}) {
    head.push_back(byte);
  }
  return head;
}

}  // namespace

void SaveTapeBlock(ServerState& state) {
  std::optional<ImageFormat> format = SavedFormatOf(state.CurrentTape.name);
  if (!format) {
    // The ScratchTape stands for TEMP on drive C: a drive that may not be
    // written takes no block there either, wherever the file itself lives.
    if (state.disk.WriteProtected()) {
      FileError error(kWriteProtected, CallSite::current());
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
  if (!file.IsOnDisk()) ThrowFileError(kFileNotFound, CallStep("removed while current"));
  const std::int32_t data_length = ReceiveCount(state.port);
  const std::int32_t block_length = data_length + 2;  // flag, data and checksum
  if (data_length > kMaxSavedDataLength) {
    for (std::int32_t i = 0; i < block_length; ++i) ReceiveDataByte(state);
    WriteServerLine(state, "a saved block of " + std::to_string(data_length) +
                               " data bytes was not stored: a tape block holds at most " +
                               std::to_string(kMaxSavedDataLength));
    state.note.outcome = "a block of " + std::to_string(data_length) +
                         " data bytes taken and dropped: a tape block holds at most 65533";
    return;
  }
  // A block of fewer than 128 bytes after its flag never has a bulk run,
  // which would close the image's own handle: the guards below work
  // through that handle then.
  const ImageHandle image_handle =
      data_length + 1 < kRecordBytes ? ImageHandle::StaysOpen : ImageHandle::ClosedMeanwhile;
  // Another server's save into the same image finishes first, and the
  // image's end is found only then.
  const ExclusiveFileLock lock(
      file,
      [&state] {
        WriteServerLine(state, EscapeForLog(state.CurrentTape.name) +
                                   " is being saved into by another server: waiting until that save is whole");
      },
      image_handle);
  const std::int32_t size = MendChainEnd(state, *format);
  const ChainRecord chain = state.CurrentTape.chain;  // a bulk run opens the image anew, which forgets it
  file.Seek(size);
  // From the first byte written until the last, a save that ends early
  // leaves the image as it was.
  SaveCutBack cut_back(file, size, image_handle);
  const std::uint8_t checksum = ReceiveTapeBytes(state, block_length - 1, BlockHead(*format, block_length, size == 0));
  DosFile& saved = state.CurrentTape.file;  // after a bulk run, a handle opened anew
  if (checksum != 0) {
    // The ROM's SAVE never writes such a block and its LOAD refuses one: it
    // is what a Spectrum side that stopped in the middle of the save leaves,
    // completed by the next one's coming back in step.
    cut_back.CutBack();
    saved.Seek(saved.Size(CallStep("after the cut-back")), CallStep("after the cut-back"));
    state.CurrentTape.chain = chain;
    WriteServerLine(state, "a saved block of " + std::to_string(data_length) +
                               " data bytes was not stored: its checksum fails (the Spectrum side stopped, "
                               "or bytes were lost, in the middle of the save)");
    state.note.outcome += std::string(state.note.outcome.empty() ? "" : ", ") +
                          "a block of " + std::to_string(data_length) + " data bytes whose checksum fails: not stored";
    return;
  }
  // On the disk before the Spectrum's next request is read.
  saved.Flush();
  cut_back.Keep();
  // The block ends where the last write left the file: the chain is whole
  // up to there.
  state.CurrentTape.chain = {chain.broken ? chain.whole_to : saved.Position(CallStep("saved")), chain.broken};
  state.note.blocks = 1;
  state.note.bytes = block_length;  // flag, data and checksum
}

}  // namespace nibblewire
