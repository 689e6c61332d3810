// SPDX-License-Identifier: GPL-3.0-or-later
// Loads from any file under a .TZX name: each L sends exactly what walking
// the image in memory says (the next data block's flag, its bytes from the
// head on, filler past the block's end, the loop to the first data block),
// whatever the IDs and lengths stored in it; a file that does not open with
// the TZX signature ends the run with a short read (100); no read strays
// outside the file, and no load hangs however many blocks it steps over.
// Images with blocks the ROM's loader cannot read are left out: the server
// runs those on the emulated 48K first.
// The reference walks the image with the format's block measure, a byte at
// a time, with no windows, seeks or bulk reads.
//
// Input: the number of loads (low 3 bits of the first byte, plus 1), two
// bytes of requested length D for each, then the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_server.h"
#include "fuzz/support/tape_loads.h"
#include "machine/simulated_load.h"
#include "tape/tzx_format.h"

using namespace nibblewire;
using namespace nibblewire::fuzz;

namespace {

constexpr auto kFirstBlock = static_cast<std::int64_t>(kTzxHeaderSize);

struct Found {
  std::int64_t data_start, data_end, next_block;
};

// The tape as the format says it plays: the read head and the image.
struct TzxModel {
  std::vector<std::uint8_t> image;
  std::int64_t head = 0;

  std::int64_t size() const { return static_cast<std::int64_t>(image.size()); }

  std::optional<Found> Find(std::int64_t offset) const {
    while (offset < size()) {
      const auto head_length = static_cast<std::size_t>(std::min<std::int64_t>(kTzxLongestBlockHead, size() - offset));
      const auto extent = MeasureTzxBlock(std::span(image).subspan(static_cast<std::size_t>(offset), head_length));
      if (!extent) return std::nullopt;
      if (extent->carries_data && extent->data_length > 0) {
        const std::int64_t start = offset + extent->data_offset;
        if (start >= size()) return std::nullopt;
        return Found{start, start + extent->data_length, offset + extent->length};
      }
      offset += extent->length;
      if (offset > size()) return std::nullopt;
    }
    return std::nullopt;
  }

  // The bytes of one load that asks for wanted, or nothing when the file is
  // refused as no tape.
  std::optional<std::vector<std::uint8_t>> Load(std::uint16_t wanted) {
    if (head >= size()) head = 0;
    std::optional<Found> found;
    if (size() > 0) {
      if (head < kFirstBlock) {
        if (size() < kFirstBlock || !HasTzxSignature(image)) return std::nullopt;
        head = kFirstBlock;
      }
      found = Find(head);
      if (!found && head > kFirstBlock) found = Find(kFirstBlock);
    }
    std::vector<std::uint8_t> sent = {233};
    std::int64_t at = 0, end = 0, next = 0;
    if (found) {
      sent[0] = image[static_cast<std::size_t>(found->data_start)];
      at = found->data_start + 1;
      end = std::min(found->data_end, size());
      next = found->next_block;
    }
    AppendSentRun(image, at, end, std::int64_t{wanted} + 1, sent);
    head = next >= size() ? 0 : next;
    return sent;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::vector<std::uint16_t> wanted = ReadLoadLengths(input);
  TzxModel model{input.Rest()};
  // A tape that the server would run on the emulated 48K goes another way
  // (its snapshot path); block by block is what this target proves.
  if (spectrum48::NeedsSimulation(model.image)) return 0;
  auto server = std::make_unique<FuzzServer>();
  server->WriteHostFile("GAME.TZX", model.image);
  server->Open("GAME.TZX");
  CheckLoads(*server, wanted, [&](std::uint16_t asked) { return model.Load(asked); });
  return 0;
}
