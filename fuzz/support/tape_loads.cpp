// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/support/tape_loads.h"

#include <algorithm>

#include "dos/file_error.h"
#include "fuzz/support/fuzz_check.h"
#include "spectrum_side/request_client.h"
#include "spectrum_side/simulated_spectrum.h"

namespace nibblewire::fuzz {
namespace {

// Past this many bytes in a run the loads ask for little, so that the fuzzer
// stays quick.
constexpr std::size_t kBytesPerRun = 150000;

}  // namespace

std::vector<std::uint16_t> ReadLoadLengths(FuzzInput& input) {
  const int loads = (input.Byte() & 7) + 1;
  std::vector<std::uint16_t> wanted;
  std::size_t asked_in_all = 0;
  for (int i = 0; i < loads; ++i) {
    auto asked = input.Word();
    // Near the limit a length is cut to 0-511 rather than dropped, so the number of loads stays as
    // read: after 65535 and 65535, a request for 20000 would make 151070 and becomes 32.
    if (asked_in_all + asked > kBytesPerRun) asked %= 512;
    asked_in_all += asked;
    wanted.push_back(asked);
  }
  return wanted;
}

void CheckLoads(FuzzServer& server, const std::vector<std::uint16_t>& wanted, const LoadReference& reference) {
  for (const std::uint16_t asked : wanted) {
    // The reference is asked exactly once per load, in the order served, because it may move its
    // own read head; a second call would put it out of step with the server.
    const std::optional<std::vector<std::uint8_t>> expected = reference(asked);
    try {
      RequestClient(server).Load(asked);
    } catch (const FileError& error) {
      Require(!expected, "a load fails only where the reference cannot read a block");
      Require(error.code() == kShortRead, "that load fails with a short read (100)");
      // The refusal ends the run: lengths after this one are not served.
      return;
    } catch (const LinkStalled&) {
      Require(false, "a load takes exactly its two count bytes and sends D + 2 bytes");
    }
    // Must come before the next check, which dereferences expected.
    Require(expected.has_value(), "where the reference cannot read a block, the load cannot either");
    Require(server.spectrum.Finished() && server.spectrum.received() == *expected,
            "a load sends the flag, the stored bytes from the head on and then filler");
    server.CheckBetweenRequests();
  }
}

}  // namespace nibblewire::fuzz
