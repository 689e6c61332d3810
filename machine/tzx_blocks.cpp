// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/tzx_blocks.h"

#include <algorithm>
#include <array>
#include <optional>

namespace nibblewire::spectrum48 {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};
constexpr std::size_t kHeaderSize = 10;

std::uint32_t Little(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// A select block (0x28) measured by its entries (count, then per entry a
// 16-bit offset, a text length and the text), as libspectrum reads it: its
// own writer states a length three more than the body after the length
// field, and a tape that one wrote must not end there.
std::optional<std::uint64_t> SelectLength(std::span<const std::uint8_t> body) {
  std::size_t at = 3;  // the stated length and the count
  if (body.size() < at) return std::nullopt;
  for (int entry = 0; entry < body[2]; ++entry) {
    if (body.size() < at + 3) return std::nullopt;
    at += 3 + body[at + 2];
  }
  return at;
}

// The length of the block's body after its ID, from the fixed part that
// begins at body; nothing when the file cuts that fixed part short. Every
// block ID the format leaves undefined starts with a 32-bit length.
std::optional<std::uint64_t> BodyLength(std::uint8_t id, std::span<const std::uint8_t> body) {
  const auto fixed = [&](std::size_t size) { return body.size() >= size; };
  switch (id) {
    case 0x10:
      return fixed(4) ? std::optional<std::uint64_t>(4 + Little(body, 2, 2)) : std::nullopt;
    case 0x11:
      return fixed(18) ? std::optional<std::uint64_t>(18 + Little(body, 15, 3)) : std::nullopt;
    case 0x12:
      return 4;
    case 0x13:
      return fixed(1) ? std::optional<std::uint64_t>(1 + 2 * body[0]) : std::nullopt;
    case 0x14:
      return fixed(10) ? std::optional<std::uint64_t>(10 + Little(body, 7, 3)) : std::nullopt;
    case 0x15:
      return fixed(8) ? std::optional<std::uint64_t>(8 + Little(body, 5, 3)) : std::nullopt;
    case 0x20:
    case 0x23:
    case 0x24:
      return 2;
    case 0x22:
    case 0x25:
    case 0x27:
      return 0;
    case 0x21:
    case 0x30:
      return fixed(1) ? std::optional<std::uint64_t>(1 + body[0]) : std::nullopt;
    case 0x26:
      return fixed(2) ? std::optional<std::uint64_t>(2 + 2 * Little(body, 0, 2)) : std::nullopt;
    case 0x28:
      return SelectLength(body);
    case 0x32:
      return fixed(2) ? std::optional<std::uint64_t>(2 + Little(body, 0, 2)) : std::nullopt;
    case 0x31:
      return fixed(2) ? std::optional<std::uint64_t>(2 + body[1]) : std::nullopt;
    case 0x33:
      return fixed(1) ? std::optional<std::uint64_t>(1 + 3 * body[0]) : std::nullopt;
    case 0x35:
      return fixed(20) ? std::optional<std::uint64_t>(20 + std::uint64_t{Little(body, 16, 4)}) : std::nullopt;
    case 0x34:  // emulation information, retired
      return 8;
    case 0x40:  // snapshot, retired: its type, then a 24-bit length
      return fixed(4) ? std::optional<std::uint64_t>(4 + Little(body, 1, 3)) : std::nullopt;
    case 0x5A:
      return 9;
    default:
      return fixed(4) ? std::optional<std::uint64_t>(4 + std::uint64_t{Little(body, 0, 4)}) : std::nullopt;
  }
}

// A turbo block keeps the ROM's signal when every timing, the pilot's length
// for its flag and the eight bits of its last byte are the ROM's.
bool RomTimedTurbo(std::span<const std::uint8_t> body) {
  if (Little(body, 15, 3) == 0) return false;
  const int pilot_pulses = body[18] < 128 ? kRomHeaderPilotPulses : kRomDataPilotPulses;
  return Little(body, 0, 2) == kRomPilotPulse && Little(body, 2, 2) == kRomSync1Pulse &&
         Little(body, 4, 2) == kRomSync2Pulse && Little(body, 6, 2) == kRomZeroPulse &&
         Little(body, 8, 2) == kRomOnePulse && Little(body, 10, 2) == static_cast<std::uint32_t>(pilot_pulses) &&
         body[12] == 8;
}

}  // namespace

bool HasTzxSignature(std::span<const std::uint8_t> image) {
  return image.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), image.begin());
}

TzxBlocks ReadTzxBlocks(std::span<const std::uint8_t> image) {
  TzxBlocks tzx;
  if (!HasTzxSignature(image)) return tzx;
  tzx.tzx = true;
  if (image.size() < kHeaderSize) {
    tzx.cut_short = true;
    return tzx;
  }
  std::size_t at = kHeaderSize;
  while (at < image.size()) {
    const std::uint8_t id = image[at];
    const auto body = image.subspan(at + 1);
    const std::optional<std::uint64_t> length = BodyLength(id, body);
    if (!length || *length > body.size()) {
      tzx.cut_short = true;
      break;
    }
    TzxBlock block{id, at, 1 + static_cast<std::size_t>(*length), false,
                   (id >= 0x10 && id <= 0x15) || id == 0x18 || id == 0x19};
    block.rom_timed = id == 0x10 || (id == 0x11 && RomTimedTurbo(body));
    tzx.blocks.push_back(block);
    at += block.length;
  }
  return tzx;
}

namespace {

// The IDs libspectrum reads.
bool KnownToLibspectrum(std::uint8_t id) {
  return (id >= 0x10 && id <= 0x15) || id == 0x19 || (id >= 0x20 && id <= 0x25) || id == 0x28 || id == 0x2A ||
         id == 0x2B || (id >= 0x30 && id <= 0x33) || id == 0x35 || id == 0x5A;
}

// Where a data block keeps its used bits and its 24-bit data length, from its ID.
struct DataFields {
  std::size_t used_bits, length;
};
std::optional<DataFields> DataFieldsOf(std::uint8_t id) {
  if (id == 0x11) return DataFields{1 + 12, 1 + 15};
  if (id == 0x14) return DataFields{1 + 4, 1 + 7};
  return std::nullopt;
}

}  // namespace

PlayableTzx ForPlaying(std::span<const std::uint8_t> image) {
  PlayableTzx playable;
  playable.image.assign(image.begin(), image.begin() + std::min<std::size_t>(image.size(), kHeaderSize));
  constexpr std::uint8_t kEmptyText[] = {0x30, 0x00};
  for (const TzxBlock& block : ReadTzxBlocks(image).blocks) {
    const auto bytes = image.subspan(block.offset, block.length);
    if (block.id == 0x18) {
      playable.refusal = "it holds a CSW recording (block 0x18)";
      return playable;
    }
    if (block.id == 0x26) {
      playable.refusal = "it holds a call sequence (block 0x26)";
      return playable;
    }
    const bool no_pulses = (block.id == 0x12 && Little(bytes, 3, 2) == 0) || (block.id == 0x13 && bytes[1] == 0);
    if (!KnownToLibspectrum(block.id) || no_pulses) {
      playable.image.insert(playable.image.end(), std::begin(kEmptyText), std::end(kEmptyText));
      continue;
    }
    const std::size_t start = playable.image.size();
    playable.image.insert(playable.image.end(), bytes.begin(), bytes.end());
    const auto fields = DataFieldsOf(block.id);
    if (fields && bytes[fields->used_bits] == 0) {
      const std::uint32_t length = Little(bytes, fields->length, 3);
      playable.image[start + fields->used_bits] = 8;
      if (length > 0) {
        for (int i = 0; i < 3; ++i) {
          playable.image[start + fields->length + static_cast<std::size_t>(i)] =
              static_cast<std::uint8_t>((length - 1) >> (8 * i));
        }
        playable.image.pop_back();
      }
    }
  }
  return playable;
}

}  // namespace nibblewire::spectrum48
