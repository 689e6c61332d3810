// SPDX-License-Identifier: GPL-3.0-or-later
#include "snapshot/sna_image.h"

#include <algorithm>

namespace nibblewire {
namespace {

constexpr std::uint8_t kIff2Bit = 0x04;
constexpr std::int32_t kSpOffset = 23;
// The RAM moves this many places up, so that offset 27 lands at index 256.
constexpr std::int32_t kSnaMove = kImageFirst - kSnaHeaderLength;
static_assert(kSnaMove == 229 && kSnaFileSize - 1 + kSnaMove == kImageLast);
// The stub's RET pops the PC from below the lowest stack it accepts.
static_assert(kLowestSnaStack >= 0x4000 + kReturnStubLength);
// The place an SNA file is read into, one byte more than a 48K file, fits the buffer.
static_assert(kSnaMove + kSnaFileSize + 1 <= static_cast<std::int32_t>(kTransferBufferSize));

}  // namespace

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
  r.SP = BufferWord(buffer, kSpOffset);
  r.InterruptMode = buffer[25];
  r.Border = buffer[26];
  r.Resume = ResumeKind::Return;
  return r;
}

namespace {

// What no image can be built from: the header at indices 0 to 26.
ImageRefusal RefuseSna(ConstTransferSpan buffer, std::int32_t count, std::int32_t file_size) {
  // A short file would leave part of the image with the bytes of an earlier
  // transfer; the move reads no further than the loaded count.
  if (count < kSnaFileSize || file_size < kSnaFileSize) return SnapshotRefusal::TooShort;
  if (file_size == kSna128FileSize || file_size == kSna128LongFileSize) return SnapshotRefusal::AnotherMachine;
  // The stub resumes by RET, which takes the PC from the two bytes at SP.
  const std::uint16_t sp = BufferWord(buffer, kSpOffset);
  if (sp < kLowestSnaStack) return SnapshotRefusal::StackUnderStub;
  if (sp == 0xFFFF) return SnapshotRefusal::StackAtTop;  // its second byte is at 0x0000
  return std::nullopt;
}

}  // namespace

std::span<std::uint8_t> SnaFilePlace(TransferSpan buffer) {
  return buffer.subspan(static_cast<std::size_t>(kSnaMove), static_cast<std::size_t>(kSnaFileSize) + 1);
}

ImageRefusal BuildPlacedSnaImage(TransferSpan buffer, std::int32_t count, std::int32_t file_size) {
  // The header lies at 229 to 255, below the image and apart from index 0.
  std::copy_n(buffer.begin() + kSnaMove, kSnaHeaderLength, buffer.begin());
  if (const ImageRefusal refusal = RefuseSna(buffer, count, file_size)) return refusal;
  BuildRestartStub(buffer, SnaRegisters(buffer));
  return std::nullopt;
}

ImageRefusal BuildSnaImage(TransferSpan buffer, std::int32_t count, std::int32_t file_size) {
  if (const ImageRefusal refusal = RefuseSna(buffer, count, file_size)) return refusal;
  // Destination above an overlapping source: the copy runs from the top down.
  std::copy_backward(buffer.begin() + kSnaHeaderLength, buffer.begin() + kSnaFileSize,
                     buffer.begin() + kImageLast + 1);
  BuildRestartStub(buffer, SnaRegisters(buffer));
  return std::nullopt;
}

}  // namespace nibblewire
