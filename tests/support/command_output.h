// SPDX-License-Identifier: GPL-3.0-or-later
// Third-party tools run from a test: what a shell command prints (standard
// output and error together) and how it ended, and a count of the places a
// word appears in such a listing.
#pragma once
#include <cstddef>
#include <string>

namespace nibblewire::testing {

// What command prints, and its status as pclose gives it (0 after exit 0).
std::string Output(const std::string& command, int& status);

std::size_t Occurrences(const std::string& text, const std::string& word);

}  // namespace nibblewire::testing
