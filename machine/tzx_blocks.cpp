// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/tzx_blocks.h"

#include <algorithm>
#include <array>
#include <optional>

namespace nibblewire::spectrum48 {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};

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
      return fixed(4) ? std::optional<std::uint64_t>(4 + TzxNumber(body, 2, 2)) : std::nullopt;
    case 0x11:
      return fixed(18) ? std::optional<std::uint64_t>(18 + TzxNumber(body, 15, 3)) : std::nullopt;
    case 0x12:
      return 4;
    case 0x13:
      return fixed(1) ? std::optional<std::uint64_t>(1 + 2 * body[0]) : std::nullopt;
    case 0x14:
      return fixed(10) ? std::optional<std::uint64_t>(10 + TzxNumber(body, 7, 3)) : std::nullopt;
    case 0x15:
      return fixed(8) ? std::optional<std::uint64_t>(8 + TzxNumber(body, 5, 3)) : std::nullopt;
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
      return fixed(2) ? std::optional<std::uint64_t>(2 + 2 * TzxNumber(body, 0, 2)) : std::nullopt;
    case 0x28:
      return SelectLength(body);
    case 0x32:
      return fixed(2) ? std::optional<std::uint64_t>(2 + TzxNumber(body, 0, 2)) : std::nullopt;
    case 0x31:
      return fixed(2) ? std::optional<std::uint64_t>(2 + body[1]) : std::nullopt;
    case 0x33:
      return fixed(1) ? std::optional<std::uint64_t>(1 + 3 * body[0]) : std::nullopt;
    case 0x35:
      return fixed(20) ? std::optional<std::uint64_t>(20 + std::uint64_t{TzxNumber(body, 16, 4)}) : std::nullopt;
    case 0x34:  // emulation information, retired
      return 8;
    case 0x40:  // snapshot, retired: its type, then a 24-bit length
      return fixed(4) ? std::optional<std::uint64_t>(4 + TzxNumber(body, 1, 3)) : std::nullopt;
    case 0x5A:
      return 9;
    default:
      return fixed(4) ? std::optional<std::uint64_t>(4 + std::uint64_t{TzxNumber(body, 0, 4)}) : std::nullopt;
  }
}

// A turbo block keeps the ROM's signal when every timing, the pilot's length
// for its flag and the eight bits of its last byte are the ROM's.
bool RomTimedTurbo(std::span<const std::uint8_t> body) {
  if (TzxNumber(body, 15, 3) == 0) return false;
  const int pilot_pulses = body[18] < 128 ? kRomHeaderPilotPulses : kRomDataPilotPulses;
  return TzxNumber(body, 0, 2) == kRomPilotPulse && TzxNumber(body, 2, 2) == kRomSync1Pulse &&
         TzxNumber(body, 4, 2) == kRomSync2Pulse && TzxNumber(body, 6, 2) == kRomZeroPulse &&
         TzxNumber(body, 8, 2) == kRomOnePulse && TzxNumber(body, 10, 2) == static_cast<std::uint32_t>(pilot_pulses) &&
         body[12] == 8;
}

}  // namespace

std::uint32_t TzxNumber(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

bool HasTzxSignature(std::span<const std::uint8_t> image) {
  return image.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), image.begin());
}

TzxBlocks ReadTzxBlocks(std::span<const std::uint8_t> image) {
  TzxBlocks tzx;
  if (!HasTzxSignature(image)) return tzx;
  tzx.tzx = true;
  if (image.size() < kTzxHeaderSize) {
    tzx.cut_short = true;
    return tzx;
  }
  std::size_t at = kTzxHeaderSize;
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

}  // namespace nibblewire::spectrum48
