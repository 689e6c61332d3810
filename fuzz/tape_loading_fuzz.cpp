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

#include "support/fuzz_input.h"
#include "support/fuzz_server.h"
#include "support/tape_loads.h"

using namespace nibblewire;
using namespace nibblewire::fuzz;

namespace {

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
    std::int64_t at = head;
    AppendSentRun(image, at, size, std::int32_t{wanted} + 1, sent);
    if (next >= size) next = 0;
    head = next;
    return sent;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::vector<std::uint16_t> wanted = ReadLoadLengths(input);
  TapeModel model{input.Rest()};
  auto server = std::make_unique<FuzzServer>();
  server->WriteHostFile("GAME.TAP", model.image);
  server->Open("GAME");
  CheckLoads(*server, wanted, [&](std::uint16_t asked) { return model.Load(asked); });
  return 0;
}
