#include "support/tape_loads.h"

#include <algorithm>

#include "platform/file_error.h"
#include "platform/simulated_spectrum.h"
#include "support/fuzz_check.h"

namespace nibblewire::fuzz {
namespace {

constexpr std::int64_t kRecord = 128;
constexpr std::int64_t kMostRecords = 390;
// Every byte costs a whole handshake: past this many in a run the loads ask
// for little, so that the fuzzer stays quick.
constexpr std::size_t kBytesPerRun = 150000;

}  // namespace

std::vector<std::uint16_t> ReadLoadLengths(FuzzInput& input) {
  const int loads = (input.Byte() & 7) + 1;
  std::vector<std::uint16_t> wanted;
  std::size_t asked_in_all = 0;
  for (int i = 0; i < loads; ++i) {
    auto asked = input.Word();
    if (asked_in_all + asked > kBytesPerRun) asked %= 512;
    asked_in_all += asked;
    wanted.push_back(asked);
  }
  return wanted;
}

void AppendSentRun(const std::vector<std::uint8_t>& image, std::int64_t& at, std::int64_t end, std::int64_t count,
                   std::vector<std::uint8_t>& sent) {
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
}

void CheckLoads(FuzzServer& server, const std::vector<std::uint16_t>& wanted, const LoadReference& reference) {
  for (const std::uint16_t asked : wanted) {
    const std::optional<std::vector<std::uint8_t>> expected = reference(asked);
    server.BeginRequest('L');
    server.spectrum.Receive(1);
    server.spectrum.SendCount(asked);
    server.spectrum.Receive(std::size_t{asked} + 1);
    try {
      server.ServeRequest();
    } catch (const FileError& error) {
      Require(!expected, "a load fails only where the reference cannot read a block");
      Require(error.code() == kShortRead, "that load fails with a short read (100)");
      return;
    } catch (const LinkStalled&) {
      Require(false, "a load takes exactly its two count bytes and sends D + 2 bytes");
    }
    Require(expected.has_value(), "where the reference cannot read a block, the load cannot either");
    Require(server.spectrum.Finished() && server.spectrum.received() == *expected,
            "a load sends the flag, the stored bytes from the head on and then filler");
    server.CheckBetweenRequests();
  }
}

}  // namespace nibblewire::fuzz
