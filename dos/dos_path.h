// SPDX-License-Identifier: GPL-3.0-or-later
// DOS paths as the Spectrum sends them: an optional drive "X:", then
// components separated by '\' or '/'. A byte 0 ends the path, and the path is
// cut to the length the calling service takes. '.' and '..' are folded into
// the path as text, never through the host's links, and a path that would
// climb above the root does not resolve.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nibblewire {

// File services and searches use 79 characters of a path; change, make and
// remove directory 127.
inline constexpr std::size_t kFilePathLength = 79;
inline constexpr std::size_t kDirectoryPathLength = 127;

struct DosPath {
  std::optional<char> drive;  // the letter, upper-cased, when the path names one
  bool absolute = false;      // starts at the root ("\X", "C:\X")
  std::vector<std::string> components;  // in order; empty ones ("A\\B", "A\") dropped
  bool ends_with_separator = false;     // "TAPES\" names no entry within TAPES
};

// Splits text (ended by a byte 0, cut to length_limit) into drive and components.
DosPath SplitDosPath(std::string_view text, std::size_t length_limit);

// The path that is left once '.' and '..' are folded: the first kept_levels
// levels of the starting directory, then names still to be looked up.
struct FoldedPath {
  std::size_t kept_levels = 0;
  std::vector<std::string> names;
};

// Folds components onto a starting directory that lies start_depth levels
// below the root. Nothing when a '..' would climb above the root.
std::optional<FoldedPath> FoldDots(std::size_t start_depth, std::span<const std::string> components);

bool IsDotName(std::string_view component);  // "." or ".."

}  // namespace nibblewire
