// SPDX-License-Identifier: GPL-3.0-or-later
#include "dos/dos_path.h"

namespace nibblewire {

// Splits a sent path into its drive, flags and components, and folds dot names against a starting
// depth. SplitDosPath leaves "." and ".." among the components; FoldDots then resolves them by
// popping names and counting levels, without looking anything up.
DosPath SplitDosPath(std::string_view text, std::size_t length_limit) {
  if (std::size_t end = text.find('\0'); end != std::string_view::npos) text = text.substr(0, end);
  text = text.substr(0, length_limit);
  DosPath path;
  if (text.size() >= 2 && text[1] == ':') {
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    path.drive = letter;
    text.remove_prefix(2);
  }
  path.absolute = !text.empty() && (text.front() == '\\' || text.front() == '/');
  // Tested after the drive is removed, so "C:\" sets both flags and yields no components.
  path.ends_with_separator = !text.empty() && (text.back() == '\\' || text.back() == '/');
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) path.components.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return path;
}

bool IsDotName(std::string_view component) { return component == "." || component == ".."; }

std::optional<FoldedPath> FoldDots(std::size_t start_depth, std::span<const std::string> components) {
  FoldedPath folded;
  folded.kept_levels = start_depth;
  for (const std::string& component : components) {
    if (component == ".") continue;
    if (component != "..") {
      folded.names.push_back(component);
    } else if (!folded.names.empty()) {
      // A ".." cancels the latest name first, and only then a starting level: depth 2 with A, ..,
      // .., B leaves kept_levels 1 and B.
      folded.names.pop_back();
    } else if (folded.kept_levels > 0) {
      --folded.kept_levels;
    } else {
      return std::nullopt;  // above the root
    }
  }
  return folded;
}

}  // namespace nibblewire
