// SPDX-License-Identifier: GPL-3.0-or-later
// The one way a fuzz target reports a broken invariant: a line on standard
// error naming it and the place of the check, then abort(), which libFuzzer
// records as a crash with the input that caused it.
#pragma once
#include <source_location>
#include <string_view>

namespace nibblewire::fuzz {

void Require(bool condition, std::string_view invariant,
             std::source_location where = std::source_location::current());

}  // namespace nibblewire::fuzz
