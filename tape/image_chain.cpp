// SPDX-License-Identifier: GPL-3.0-or-later
#include "tape/image_chain.h"

#include <algorithm>
#include <array>
#include <string>

#include "host/log_text.h"
#include "state/server_state.h"
#include "tape/tzx_format.h"

namespace nibblewire {
namespace {

constexpr std::int64_t kTapLengthField = 2;

ChainFinding FollowTapChain(std::int64_t at, std::int64_t size, const ChainReader& read) {
  std::array<std::uint8_t, kTapLengthField> length{};
  while (at + kTapLengthField <= size) {
    read(at, length);
    const std::int64_t next = at + kTapLengthField + length[0] + 256 * length[1];
    if (next > size) break;
    at = next;
  }
  if (at == size) return {ChainFinding::Kind::Whole, at};
  return {ChainFinding::Kind::DanglingTail, at};
}

ChainFinding FollowTzxChain(std::int64_t at, std::int64_t size, const ChainReader& read) {
  std::array<std::uint8_t, kTzxLongestBlockHead> head{};
  if (at == 0) {
    if (size == 0) return {ChainFinding::Kind::Whole, 0};
    const auto header_bytes = static_cast<std::size_t>(std::min<std::int64_t>(size, kTzxHeaderSize));
    read(0, std::span(head).first(header_bytes));
    // A header is written in one write; only a cut one is a prefix of ours.
    if (size < static_cast<std::int64_t>(kTzxHeaderSize)) {
      const bool cut = std::equal(head.begin(), head.begin() + header_bytes, kTzxHeader.begin());
      return {cut ? ChainFinding::Kind::DanglingTail : ChainFinding::Kind::Broken, 0};
    }
    if (!HasTzxSignature(std::span(head).first(kTzxHeaderSize))) return {ChainFinding::Kind::Broken, 0};
    at = kTzxHeaderSize;
  }
  while (at < size) {
    const auto available = static_cast<std::size_t>(std::min<std::int64_t>(size - at, kTzxLongestBlockHead));
    const std::span<std::uint8_t> bytes = std::span(head).first(available);
    read(at, bytes);
    const TzxStep step = StepTzxBlock(bytes, at, size);
    if (step.kind == TzxStep::Kind::End || step.next_block > size) {
      const bool ours = head[0] == kTzxStandardSpeedBlock;
      return {ours ? ChainFinding::Kind::DanglingTail : ChainFinding::Kind::Broken, at};
    }
    at = step.next_block;
  }
  return {ChainFinding::Kind::Whole, at};
}

// Follows the chain of an image of size bytes from from, an offset where a
// block begins (0 for the start of either format), reading each block's
// head alone. In a .TAP every block that runs past the end is taken for a
// dangling tail, since its length field is all that frames it; so is a
// stray byte or two after the last whole block. In a .TZX a standard-speed
// block (the one S writes) cut short is one, and so is a header cut short.
ChainFinding FollowChain(ImageFormat format, std::int64_t from, std::int64_t size, const ChainReader& read) {
  return format == ImageFormat::Tap ? FollowTapChain(from, size, read) : FollowTzxChain(from, size, read);
}

}  // namespace

std::int32_t MendChainEnd(ServerState& state, ImageFormat format) {
  TapeState& tape = state.CurrentTape;
  DosFile& file = tape.file;
  const std::int32_t size = file.Size();
  if (tape.chain.broken) return size;  // said once, when it was found
  // From where the last save left the chain, unless the file has shrunk
  // below it meanwhile.
  const std::int64_t from = tape.chain.whole_to >= 0 && tape.chain.whole_to <= size ? tape.chain.whole_to : 0;
  const ChainFinding finding = FollowChain(format, from, size, [&file](std::int64_t offset, std::span<std::uint8_t> bytes) {
    file.Seek(static_cast<std::int32_t>(offset));
    file.Read(bytes);
  });
  tape.chain.whole_to = finding.whole_to;
  auto note = [&state](const std::string& outcome) {
    state.note.outcome += (state.note.outcome.empty() ? "" : ", ") + outcome;
  };
  const std::string image = EscapeForLog(tape.name);
  if (finding.kind == ChainFinding::Kind::DanglingTail) {
    const std::int64_t cut = size - finding.whole_to;
    file.Truncate(static_cast<std::int32_t>(finding.whole_to));
    WriteServerLine(state, image + " ended inside a block, as a save cut short leaves it: its last " +
                               std::to_string(cut) + " bytes were cut off before this save");
    note("a cut block of " + std::to_string(cut) + " bytes removed first");
    return static_cast<std::int32_t>(finding.whole_to);
  }
  if (finding.kind == ChainFinding::Kind::Broken) {
    tape.chain.broken = true;
    WriteServerLine(state, image + ": its chain of blocks breaks at byte " + std::to_string(finding.whole_to) +
                               ", before its end: it is left as it is, and saves are appended after it");
    note("chain of blocks broken at byte " + std::to_string(finding.whole_to) + ": appended after it");
  }
  return size;
}

}  // namespace nibblewire
