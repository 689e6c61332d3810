// SPDX-License-Identifier: GPL-3.0-or-later
// What the two tape-loading targets share: their inputs begin with the loads
// to make (the low 3 bits of the first byte, plus 1) and two bytes of
// requested length D for each; their references send a run of the image the
// way SendTapeBytes does; and each load is served and compared with the
// reference's bytes, or with its refusal (a short read, 100).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_server.h"
#include "tests/support/tape_model.h"

namespace nibblewire::fuzz {

std::vector<std::uint16_t> ReadLoadLengths(FuzzInput& input);

// The run of image bytes and filler that a load sends, as the tests' model
// works it out.
using testing::AppendSentRun;

// The reference's bytes of one load that asks for D, or nothing where the
// load must end with a short read.
using LoadReference = std::function<std::optional<std::vector<std::uint8_t>>(std::uint16_t wanted)>;

// Serves an L for each length on the server, whose current image is the
// model's, and requires what goes out to be the reference's.
void CheckLoads(FuzzServer& server, const std::vector<std::uint16_t>& wanted, const LoadReference& reference);

}  // namespace nibblewire::fuzz
