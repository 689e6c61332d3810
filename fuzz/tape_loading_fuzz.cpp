// Loads from any tape image: each L sends exactly what the block format and
// the read head say (the flag, the stored bytes from the head on, filler past
// the end), whatever the lengths stored in the file, and a head with one or
// two bytes left ends the run with a short read (100). The reference here is
// worked out from the format alone, byte by byte, with no bulk reads.
//
// Input: the number of loads (low 3 bits of the first byte, plus 1), two
// bytes of requested length D for each, then the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/file_error.h"
#include "platform/simulated_spectrum.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/fuzz_server.h"

using namespace nibblewire;
using namespace nibblewire::fuzz;

namespace {

constexpr std::int32_t kRecord = 128;
constexpr std::int32_t kMostRecords = 390;
constexpr std::size_t kBytesPerRun = 150000;

// The tape as the format says it plays: the read head and the image.
struct TapeModel {
  std::vector<std::uint8_t> image;
  std::int32_t head = 0;

  // The bytes of one load that asks for wanted, or nothing when the load
  // cannot read the block's length and flag.
  std::optional<std::vector<std::uint8_t>> Load(std::uint16_t wanted) {
    const auto size = static_cast<std::int32_t>(image.size());
    std::uint8_t flag = 233;
    std::int32_t length_less_two = 0;
    if (head >= size) head = 0;
    if (head < size) {
      if (head + 3 > size) return std::nullopt;
      length_less_two = image[head] + 256 * image[head + 1] - 2;
      flag = image[head + 2];
      head += 3;
    }
    std::int32_t next = head + length_less_two + 1;
    std::vector<std::uint8_t> sent = {flag};
    std::int32_t count = std::int32_t{wanted} + 1;
    // Whole records first when 128 or more bytes of the file are wanted:
    // they start at the record that holds the head, so the filler count
    // starts afresh after them.
    const std::int32_t from_file = std::min(count, size - head);
    if (from_file >= kRecord) {
      const std::int32_t skipped = head % kRecord;
      const std::int32_t records = std::min((from_file + skipped) / kRecord, kMostRecords);
      const std::int32_t bulk = records * kRecord - skipped;
      sent.insert(sent.end(), image.begin() + head, image.begin() + head + bulk);
      head += bulk;
      count -= bulk;
    }
    for (std::int32_t i = 1; i <= count; ++i) sent.push_back(head < size ? image[head++] : static_cast<std::uint8_t>(i % 256));
    if (next >= size) next = 0;
    head = next;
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
  TapeModel model{input.Rest()};

  auto server = std::make_unique<FuzzServer>();
  server->WriteHostFile("GAME.TAP", model.image);
  server->Open("GAME");
  for (const std::uint16_t asked : wanted) {
    const std::optional<std::vector<std::uint8_t>> expected = model.Load(asked);
    server->BeginRequest('L');
    server->spectrum.Receive(1);
    server->spectrum.SendCount(asked);
    server->spectrum.Receive(std::size_t{asked} + 1);
    try {
      server->ServeRequest();
    } catch (const FileError& error) {
      Require(!expected, "a load fails only where the head cannot read a length and a flag");
      Require(error.code() == kShortRead, "that load fails with a short read (100)");
      return 0;
    } catch (const LinkStalled&) {
      Require(false, "a load takes exactly its two count bytes and sends D + 2 bytes");
    }
    Require(expected.has_value(), "a head with one or two bytes left cannot load");
    Require(server->spectrum.Finished() && server->spectrum.received() == *expected,
            "a load sends the flag, the stored bytes from the head on and then filler");
    server->CheckBetweenRequests();
  }
  return 0;
}
