// SPDX-License-Identifier: GPL-3.0-or-later
// The Spectrum's side of the C and D requests for the in-process disk tests:
// the counted text (support/tap_builder.h), and the bytes taken as a string.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/tap_builder.h"

namespace nibblewire::testing {

inline std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace nibblewire::testing
