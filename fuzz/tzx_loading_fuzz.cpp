// Loads from any file under a .TZX name: each L sends exactly what walking
// the image in memory says (the next data block's flag, its bytes from the
// head on, filler past the block's end, the loop to the first data block),
// whatever the IDs and lengths stored in it; a file that does not open with
// the TZX signature ends the run with a short read (100); no read strays
// outside the file, and no load hangs however many blocks it steps over.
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

#include "platform/file_error.h"
#include "platform/simulated_spectrum.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/fuzz_server.h"
#include "tape/tzx_format.h"

using namespace nibblewire;
using namespace nibblewire::fuzz;

namespace {

constexpr std::int64_t kRecord = 128;
constexpr std::int64_t kMostRecords = 390;
constexpr std::size_t kBytesPerRun = 150000;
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
    std::int64_t count = std::int64_t{wanted} + 1;
    // Whole records first when 128 or more bytes of the block are wanted:
    // they start at the record that holds the head, so the filler count
    // starts afresh after them.
    const std::int64_t from_file = std::min(count, std::max<std::int64_t>(end - at, 0));
    if (from_file >= kRecord) {
      const std::int64_t skipped = at % kRecord;
      const std::int64_t records = std::min((from_file + skipped) / kRecord, kMostRecords);
      const std::int64_t bulk = records * kRecord - skipped;
      sent.insert(sent.end(), image.begin() + at, image.begin() + at + bulk);
      at += bulk;
      count -= bulk;
    }
    for (std::int64_t i = 1; i <= count; ++i) {
      sent.push_back(at < end ? image[static_cast<std::size_t>(at++)] : static_cast<std::uint8_t>(i % 256));
    }
    head = next >= size() ? 0 : next;
    return sent;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const int loads = (input.Byte() & 7) + 1;
  std::vector<std::uint16_t> wanted;
  std::size_t asked_in_all = 0;
  for (int i = 0; i < loads; ++i) {
    auto asked = input.Word();
    // Every byte costs a whole handshake: past this many in a run the loads
    // ask for little, so that the fuzzer stays quick.
    if (asked_in_all + asked > kBytesPerRun) asked %= 512;
    asked_in_all += asked;
    wanted.push_back(asked);
  }
  TzxModel model{input.Rest()};

  auto server = std::make_unique<FuzzServer>();
  server->WriteHostFile("GAME.TZX", model.image);
  server->Open("GAME.TZX");
  for (const std::uint16_t asked : wanted) {
    const std::optional<std::vector<std::uint8_t>> expected = model.Load(asked);
    server->BeginRequest('L');
    server->spectrum.Receive(1);
    server->spectrum.SendCount(asked);
    server->spectrum.Receive(std::size_t{asked} + 1);
    try {
      server->ServeRequest();
    } catch (const FileError& error) {
      Require(!expected, "a load fails only on a file that is no TZX");
      Require(error.code() == kShortRead, "that load fails with a short read (100)");
      return 0;
    } catch (const LinkStalled&) {
      Require(false, "a load takes exactly its two count bytes and sends D + 2 bytes");
    }
    Require(expected.has_value(), "a file without the signature cannot load");
    Require(server->spectrum.Finished() && server->spectrum.received() == *expected,
            "a load sends the next data block's flag, its bytes from the head on and then filler");
    server->CheckBetweenRequests();
  }
  return 0;
}
