#include "snapshot/sna_reader.h"

#include <algorithm>

#include "server/server_state.h"
#include "snapshot/snapshot_file.h"

namespace nibblewire {
namespace {

constexpr std::uint8_t kIff2Bit = 0x04;
// The RAM moves this many places up, so that offset 27 lands at index 256.
constexpr std::int32_t kSnaMove = kImageFirst - kSnaHeaderLength;
static_assert(kSnaMove == 229 && kSnaFileSize - 1 + kSnaMove == kImageLast);

}  // namespace

bool SnaLoadable(std::int32_t file_size) {
  return file_size >= kSnaFileSize && file_size != kSna128FileSize && file_size != kSna128LongFileSize;
}

SnapshotRegisters SnaRegisters(ConstTransferSpan buffer) {
  SnapshotRegisters r;
  r.I = buffer[0];
  r.AltHL = BufferWord(buffer, 1);
  r.AltDE = BufferWord(buffer, 3);
  r.AltBC = BufferWord(buffer, 5);
  r.AltF = buffer[7];
  r.AltA = buffer[8];
  r.HL = BufferWord(buffer, 9);
  r.DE = BufferWord(buffer, 11);
  r.BC = BufferWord(buffer, 13);
  r.IY = BufferWord(buffer, 15);
  r.IX = BufferWord(buffer, 17);
  r.InterruptsEnabled = (buffer[19] & kIff2Bit) != 0;
  r.F = buffer[21];
  r.A = buffer[22];
  r.SP = BufferWord(buffer, 23);
  r.InterruptMode = buffer[25];
  r.Border = buffer[26];
  r.Resume = ResumeKind::Return;
  return r;
}

Loadable BuildSnaImage(TransferSpan buffer, std::int32_t count, std::int32_t file_size) {
  // A short file would leave part of the image with the bytes of an earlier
  // transfer; the move below reads no further than the loaded count.
  if (count < kSnaFileSize || !SnaLoadable(file_size)) return Loadable::No;
  // Destination above an overlapping source: the copy runs from the top down.
  std::copy_backward(buffer.begin() + kSnaHeaderLength, buffer.begin() + kSnaFileSize,
                     buffer.begin() + kImageLast + 1);
  BuildRestartStub(buffer, SnaRegisters(buffer));
  return Loadable::Yes;
}

Loadable LoadSnaImage(ServerState& state) {
  const std::int32_t count = LoadSnapshotFile(state);
  return BuildSnaImage(state.TransferBuffer, count, state.CurrentTape.file.Size());
}

void ReadSnaSnapshot(ServerState& state) {
  const Loadable loadable = LoadSnaImage(state);
  DeliverSnapshot(state.port, state.TransferBuffer, loadable);
}

}  // namespace nibblewire
