// SPDX-License-Identifier: GPL-3.0-or-later
// Loads from any tape image: each L sends exactly what the block format and
// the read head say (the flag, the stored bytes from the head on, filler past
// the end), whatever the lengths stored in the file, and a head with one or
// two bytes left ends the run with a short read (100). The reference is the
// tests' TapeModel, worked out from the format alone.
//
// Input: the number of loads (low 3 bits of the first byte, plus 1), two
// bytes of requested length D for each, then the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_server.h"
#include "fuzz/support/tape_loads.h"
#include "tests/support/tape_model.h"

using namespace nibblewire;
using namespace nibblewire::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::vector<std::uint16_t> wanted = ReadLoadLengths(input);
  testing::TapeModel model{input.Rest()};
  auto server = std::make_unique<FuzzServer>();
  server->WriteHostFile("GAME.TAP", model.image);
  server->Open("GAME");
  CheckLoads(*server, wanted, [&](std::uint16_t asked) { return model.Load(asked); });
  return 0;
}
