// SPDX-License-Identifier: GPL-3.0-or-later
#include "tape/tzx_format.h"

#include <algorithm>

namespace nibblewire {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};

// How the body of one kind of block is laid out: a fixed part of fixed_size
// bytes after the ID, then count_unit bytes for each unit of the little-endian
// count of count_width bytes at count_offset within the fixed part (no count
// when count_width is 0).
struct BlockLayout {
  std::uint8_t id;
  std::uint8_t fixed_size;
  std::uint8_t count_offset;
  std::uint8_t count_width;
  std::uint8_t count_unit;
  bool carries_data;
};

// Every block that TZX 1.20 defines, the four it has retired among them
// (0x16, 0x17, 0x34, 0x40), since older files still hold them.
constexpr BlockLayout kLayouts[] = {
    {0x10, 4, 2, 2, 1, true},    // standard speed: pause, length, data
    {0x11, 18, 15, 3, 1, true},  // turbo speed: seven timings, used bits, pause, length, data
    {0x12, 4, 0, 0, 0, false},   // pure tone: pulse length, pulse count
    {0x13, 1, 0, 1, 2, false},   // pulse sequence: count, then a 16-bit length per pulse
    {0x14, 10, 7, 3, 1, true},   // pure data: two timings, used bits, pause, length, data
    {0x15, 8, 5, 3, 1, false},   // direct recording: sample length, pause, used bits, length, samples
    {0x16, 4, 0, 4, 1, false},   // C64 ROM data: a 32-bit length of the rest
    {0x17, 4, 0, 4, 1, false},   // C64 turbo data: a 32-bit length of the rest
    {0x18, 4, 0, 4, 1, false},   // CSW recording: a 32-bit length of the rest
    {0x19, 4, 0, 4, 1, false},   // generalized data: a 32-bit length of the rest
    {0x20, 2, 0, 0, 0, false},   // pause or stop the tape
    {0x21, 1, 0, 1, 1, false},   // group start: name length, name
    {0x22, 0, 0, 0, 0, false},   // group end
    {0x23, 2, 0, 0, 0, false},   // jump: a relative block number
    {0x24, 2, 0, 0, 0, false},   // loop start: repetitions
    {0x25, 0, 0, 0, 0, false},   // loop end
    {0x26, 2, 0, 2, 2, false},   // call sequence: count, then a 16-bit offset per call
    {0x27, 0, 0, 0, 0, false},   // return from a sequence
    {0x28, 2, 0, 2, 1, false},   // select: a 16-bit length of the rest
    {0x2A, 4, 0, 4, 1, false},   // stop if 48K: a 32-bit length of the rest (0)
    {0x2B, 4, 0, 4, 1, false},   // set signal level: a 32-bit length of the rest (1)
    {0x30, 1, 0, 1, 1, false},   // text description: length, text
    {0x31, 2, 1, 1, 1, false},   // message: seconds, length, text
    {0x32, 2, 0, 2, 1, false},   // archive information: a 16-bit length of the rest
    {0x33, 1, 0, 1, 3, false},   // hardware type: count, then 3 bytes per entry
    {0x34, 8, 0, 0, 0, false},   // emulation information
    {0x35, 20, 16, 4, 1, false}, // custom information: a 16-byte name, a 32-bit length, data
    {0x40, 4, 1, 3, 1, false},   // snapshot: its type, a 24-bit length, the snapshot
    {0x5A, 9, 0, 0, 0, false},   // glue: "XTape!" 0x1A and a version, where two files were joined
};
// Any other ID: the extension rule's 32-bit length of the rest.
constexpr BlockLayout kUnknownLayout = {0x00, 4, 0, 4, 1, false};

constexpr std::size_t kIdSize = 1;

const BlockLayout& LayoutOf(std::uint8_t id) {
  const auto found = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                  [id](const BlockLayout& layout) { return layout.id == id; });
  return found == std::end(kLayouts) ? kUnknownLayout : *found;
}

std::int64_t LittleEndian(std::span<const std::uint8_t> bytes) {
  std::int64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

bool HasTzxSignature(std::span<const std::uint8_t> header) {
  return header.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), header.begin());
}

std::optional<TzxBlockExtent> MeasureTzxBlock(std::span<const std::uint8_t> head) {
  if (head.empty()) return std::nullopt;
  const BlockLayout& layout = LayoutOf(head[0]);
  if (head.size() < kIdSize + layout.fixed_size) return std::nullopt;
  const std::span<const std::uint8_t> fixed = head.subspan(kIdSize, layout.fixed_size);
  const std::int64_t variable =
      layout.count_width == 0 ? 0 : LittleEndian(fixed.subspan(layout.count_offset, layout.count_width)) * layout.count_unit;
  TzxBlockExtent extent;
  extent.length = static_cast<std::int64_t>(kIdSize + layout.fixed_size) + variable;
  extent.carries_data = layout.carries_data;
  if (layout.carries_data) {
    extent.data_offset = static_cast<std::int64_t>(kIdSize + layout.fixed_size);
    extent.data_length = variable;
  }
  return extent;
}

TzxStep StepTzxBlock(std::span<const std::uint8_t> head, std::int64_t offset, std::int64_t file_size) {
  TzxStep step;
  if (offset >= file_size) return step;
  const std::optional<TzxBlockExtent> extent = MeasureTzxBlock(head);
  if (!extent) return step;
  step.next_block = offset + extent->length;
  if (extent->carries_data && extent->data_length > 0) {
    step.data_start = offset + extent->data_offset;
    if (step.data_start >= file_size) return TzxStep{};
    step.data_end = step.data_start + extent->data_length;
    step.kind = TzxStep::Kind::Data;
    return step;
  }
  if (step.next_block > file_size) return TzxStep{};
  step.kind = TzxStep::Kind::Skip;
  return step;
}

}  // namespace nibblewire
