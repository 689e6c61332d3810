// SPDX-License-Identifier: GPL-3.0-or-later
#include "snapshot/z80_image.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <optional>

#include "snapshot/restart_stub.h"

namespace nibblewire {
namespace {

constexpr std::uint8_t kRunPrefix = 0xED;
constexpr std::int32_t kRunLength = 4;  // ED ED nn bb

constexpr std::int32_t kVersion1HeaderLength = 30;
constexpr std::int32_t kEndMarkerLength = 4;  // 00 ED ED 00 after compressed version 1 data
constexpr std::int32_t kAdditionalLengthOffset = 30;
constexpr std::int32_t kHardwareModeOffset = 34;
constexpr std::int32_t kBlockHeaderLength = 3;
constexpr std::uint16_t kStoredPageLength = 0xFFFF;
constexpr std::uint8_t kCompressedBit = 0x20;

constexpr std::size_t kPageCount = 3;
// The passes fill the image from the top: the first down to 0xC000, the next
// to 0x8000, the last to 0x4000.
constexpr std::array<std::uint16_t, kPageCount> kStopAddresses = {0xC000, 0x8000, 0x4000};

enum class Z80Version { One, Paged };

// What the header and the block table say, once they are found sound.
struct Z80Layout {
  Z80Version version = Z80Version::One;
  std::size_t stream_count = 1;
  std::array<Z80Stream, kPageCount> streams{};  // in file order
  std::array<std::uint8_t, kPageCount> pages{};  // version 2 and 3: each block's page number
};

// The 16K slot of the image, counted from 0x4000, where a page belongs.
std::optional<std::size_t> PageSlot(std::uint8_t page) {
  switch (page) {
    case 8: return 0;  // 0x4000
    case 4: return 1;  // 0x8000
    case 5: return 2;  // 0xC000
    default: return std::nullopt;
  }
}

std::int32_t SlotFirst(std::size_t slot) { return kImageFirst + static_cast<std::int32_t>(slot) * kPageLength; }

// The block table of a version 2 or 3 file: exactly three blocks, pages 4, 5
// and 8 in any order, from the end of the additional header to the end of
// the loaded data. Block i decodes into slot i; the pages move to their own
// slots afterwards.
ImageRefusal ReadPagedLayout(ConstTransferSpan buffer, std::int32_t count, Z80Layout& layout) {
  layout.version = Z80Version::Paged;
  layout.stream_count = kPageCount;
  // Only the low byte of the additional header's length counts.
  std::int32_t header = kAdditionalLengthOffset + 2 + buffer[kAdditionalLengthOffset];
  if (header > count) return SnapshotRefusal::TooShort;
  std::array<bool, kPageCount> seen{};
  for (std::size_t i = 0; i < kPageCount; ++i) {
    if (header + kBlockHeaderLength > count) return SnapshotRefusal::BlockCutOff;
    const std::uint16_t length = BufferWord(buffer, header);
    const std::uint8_t page = buffer[header + 2];
    const std::optional<std::size_t> slot = PageSlot(page);
    if (!slot || seen[*slot]) return SnapshotRefusal::BadPageTable;
    seen[*slot] = true;
    const bool stored = length == kStoredPageLength;
    Z80Stream& stream = layout.streams[i];
    stream.first = header + kBlockHeaderLength;
    stream.last = stream.first + (stored ? kPageLength : length) - 1;
    stream.compressed = !stored;
    stream.image_first = SlotFirst(i);
    stream.image_length = kPageLength;
    if (stream.last >= count) return SnapshotRefusal::BlockCutOff;
    layout.pages[i] = page;
    header = stream.last + 1;
  }
  if (header != count) return SnapshotRefusal::BytesAfterLastBlock;  // another block, or part of one
  return std::nullopt;
}

bool IsPagedZ80(ConstTransferSpan buffer) { return buffer[6] == 0 && buffer[7] == 0; }

ImageRefusal ReadLayout(ConstTransferSpan buffer, std::int32_t count, Z80Layout& layout) {
  if (count < kVersion1HeaderLength) return SnapshotRefusal::TooShort;
  if (IsPagedZ80(buffer)) {
    if (count <= kHardwareModeOffset) return SnapshotRefusal::TooShort;
    if (IsZ80ForAnotherMachine(buffer, count)) return SnapshotRefusal::AnotherMachine;
    return ReadPagedLayout(buffer, count, layout);
  }
  Z80Stream& stream = layout.streams[0];
  stream.first = kVersion1HeaderLength;
  stream.compressed = (buffer[12] & kCompressedBit) != 0;
  // The end marker is skipped unread.
  const std::int32_t end = stream.compressed ? count - kEndMarkerLength : count;
  if (end < stream.first) return SnapshotRefusal::TooShort;
  stream.last = end - 1;
  return std::nullopt;
}

// Exchanges two 16K slots of the image, eight bytes at a time.
void SwapSlots(TransferSpan buffer, std::size_t a, std::size_t b) {
  std::uint8_t* const x = &buffer[SlotFirst(a)];
  std::uint8_t* const y = &buffer[SlotFirst(b)];
  for (std::int32_t i = 0; i < kPageLength; i += 8) {
    std::uint64_t from_x, from_y;
    std::memcpy(&from_x, x + i, 8);
    std::memcpy(&from_y, y + i, 8);
    std::memcpy(x + i, &from_y, 8);
    std::memcpy(y + i, &from_x, 8);
  }
}

// Moves each page from the slot of its block to the slot of its number,
// at most two exchanges.
void PlacePages(TransferSpan buffer, const std::array<std::uint8_t, kPageCount>& pages) {
  std::array<std::size_t, kPageCount> block_in_slot = {0, 1, 2};
  for (std::size_t slot = 0; slot < kPageCount; ++slot) {
    for (;;) {
      const std::size_t home = *PageSlot(pages[block_in_slot[slot]]);
      if (home == slot) break;
      SwapSlots(buffer, slot, home);
      std::swap(block_in_slot[slot], block_in_slot[home]);
    }
  }
}

void Decode(TransferSpan buffer, const RunMarks& run_starts, const Z80Layout& layout) {
  Z80Decoding decoding;
  if (layout.version == Z80Version::One) {
    // One stream: the stop addresses only split it, and a run may straddle them.
    decoding.read_index = layout.streams[0].last;
    decoding.read_first = layout.streams[0].first;
    for (std::uint16_t stop : kStopAddresses) DecodeZ80Backward(buffer, run_starts, decoding, stop);
    return;
  }
  for (std::size_t pass = 0; pass < kPageCount; ++pass) {
    const Z80Stream& block = layout.streams[kPageCount - 1 - pass];  // the last block first
    decoding.read_index = block.last;
    decoding.read_first = block.first;
    DecodeZ80Backward(buffer, run_starts, decoding, kStopAddresses[pass]);
  }
}

SnapshotRegisters Z80Registers(ConstTransferSpan buffer, Z80Version version) {
  SnapshotRegisters r;
  r.A = buffer[0];
  r.F = buffer[1];
  r.BC = BufferWord(buffer, 2);
  r.HL = BufferWord(buffer, 4);
  r.PC = version == Z80Version::One ? BufferWord(buffer, 6) : BufferWord(buffer, 32);
  r.SP = BufferWord(buffer, 8);
  r.I = buffer[10];
  r.Border = static_cast<std::uint8_t>((buffer[12] >> 1) & 7);  // bits 1-3
  r.DE = BufferWord(buffer, 13);
  r.AltBC = BufferWord(buffer, 15);
  r.AltDE = BufferWord(buffer, 17);
  r.AltHL = BufferWord(buffer, 19);
  r.AltA = buffer[21];
  r.AltF = buffer[22];
  r.IY = BufferWord(buffer, 23);
  r.IX = BufferWord(buffer, 25);
  r.InterruptsEnabled = buffer[27] != 0;  // IFF1
  r.InterruptMode = static_cast<std::uint8_t>(buffer[29] & 3);
  r.Resume = ResumeKind::Jump;
  return r;
}

}  // namespace

bool IsZ80ForAnotherMachine(ConstTransferSpan buffer, std::int32_t count) {
  return count > kHardwareModeOffset && IsPagedZ80(buffer) && buffer[kHardwareModeOffset] >= 2;
}

std::int32_t RunMarks::HighestIn(std::int32_t low, std::int32_t high) const {
  if (high < low) return low - 1;
  std::size_t word = Word(high);
  const int top = high % 64;
  std::uint64_t bits = words_[word] & (top == 63 ? ~std::uint64_t{0} : (Bit(top + 1) - 1));
  for (;;) {
    if (bits != 0) {
      const std::int32_t found = static_cast<std::int32_t>(word * 64) + 63 - std::countl_zero(bits);
      return found >= low ? found : low - 1;
    }
    if (word == Word(low)) return low - 1;
    bits = words_[--word];
  }
}

ImageRefusal MarkZ80Runs(ConstTransferSpan buffer, const Z80Stream& stream, RunMarks& run_starts) {
  assert(stream.first >= 0 && stream.last < static_cast<std::int32_t>(kTransferBufferSize));
  const std::int32_t image_end = stream.image_first + stream.image_length;
  std::int32_t image = stream.image_first;  // where the next literal or run begins in the image
  std::int32_t read = stream.first;
  // In place and backward, a literal or run may land no lower than its own
  // bytes: below them it would overwrite data still to be read.
  const auto lands_in_place = [&] { return image >= read; };
  while (read <= stream.last) {
    // Literals up to the next ED, all at once.
    const std::int32_t left = stream.last - read + 1;
    const void* prefix = stream.compressed ? std::memchr(&buffer[read], kRunPrefix, left) : nullptr;
    const std::int32_t literals =
        prefix == nullptr ? left : static_cast<std::int32_t>(static_cast<const std::uint8_t*>(prefix) - &buffer[read]);
    if (literals > 0) {
      if (!lands_in_place()) return SnapshotRefusal::NotInPlace;
      image += literals;
      read += literals;
      if (read > stream.last) break;
    }
    if (read < stream.last && buffer[read + 1] == kRunPrefix) {
      if (stream.last - read < kRunLength - 1) return SnapshotRefusal::RunCutOff;
      const std::int32_t copies = buffer[read + 2];
      if (copies > 0 && !lands_in_place()) return SnapshotRefusal::NotInPlace;
      run_starts.Set(read);
      image += copies;
      read += kRunLength;
    } else {
      // A lone ED is a literal; the byte after it is no ED, so no run starts there.
      if (!lands_in_place()) return SnapshotRefusal::NotInPlace;
      ++image;
      ++read;
    }
    if (image > image_end) return SnapshotRefusal::WrongDecodedLength;
  }
  if (image != image_end) return SnapshotRefusal::WrongDecodedLength;
  return std::nullopt;
}

void DecodeZ80Backward(TransferSpan buffer, const RunMarks& run_starts, Z80Decoding& decoding,
                       std::uint16_t stop_address) {
  assert(stop_address >= 0x4000);
  assert(decoding.read_first >= 0 && decoding.read_index < static_cast<std::int32_t>(kTransferBufferSize));
  assert(decoding.write_index < static_cast<std::int32_t>(kTransferBufferSize));
  const std::int32_t stop = ImageIndex(stop_address);
  const std::int32_t first = decoding.read_first;
  std::int32_t write = decoding.write_index;
  std::int32_t read = decoding.read_index;
  while (write >= stop && read >= first) {
    // The nearest run below the read index ends three bytes above its mark;
    // the bytes between its end and the read index are literals.
    const std::int32_t run_start = run_starts.HighestIn(first, read - (kRunLength - 1));
    const std::int32_t literals_from = run_start >= first ? run_start + kRunLength : first;
    const std::int32_t literals = std::min(read - literals_from + 1, write - stop + 1);
    if (literals > 0) {
      // Destination at or above the source: the move keeps the bytes it reads.
      std::memmove(&buffer[write - literals + 1], &buffer[read - literals + 1], static_cast<std::size_t>(literals));
      write -= literals;
      read -= literals;
      continue;
    }
    const std::uint8_t value = buffer[read];
    const std::uint8_t copies = buffer[read - 1];
    // A whole run, however far below the stop: at most 254 bytes below an
    // index of 256 or more, still inside the buffer.
    std::fill_n(buffer.begin() + (write - copies + 1), copies, value);
    write -= copies;
    read -= kRunLength;
  }
  decoding.write_index = write;
  decoding.read_index = read;
}

SnapshotRegisters Z80HeaderRegisters(ConstTransferSpan buffer) {
  return Z80Registers(buffer, buffer[6] == 0 && buffer[7] == 0 ? Z80Version::Paged : Z80Version::One);
}

ImageRefusal BuildZ80Image(TransferSpan buffer, std::int32_t count) {
  Z80Layout layout;
  if (const ImageRefusal refusal = ReadLayout(buffer, count, layout)) return refusal;
  RunMarks run_starts;
  for (std::size_t i = 0; i < layout.stream_count; ++i) {
    if (const ImageRefusal refusal = MarkZ80Runs(buffer, layout.streams[i], run_starts)) return refusal;
  }
  Decode(buffer, run_starts, layout);
  if (layout.version == Z80Version::Paged) PlacePages(buffer, layout.pages);
  BuildRestartStub(buffer, Z80Registers(buffer, layout.version));
  return std::nullopt;
}

}  // namespace nibblewire
