// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/support/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace nibblewire::fuzz {

// Ends the process at the first false condition, after printing the rule and its place.
void Require(bool condition, std::string_view invariant, std::source_location where) {
  if (condition) return;
  // The explicit length is needed because a string_view need not end in a byte 0.
  std::fprintf(stderr, "invariant broken: %.*s (%s:%u)\n", static_cast<int>(invariant.size()),
               invariant.data(), where.file_name(), static_cast<unsigned>(where.line()));
  std::abort();
}

}  // namespace nibblewire::fuzz
