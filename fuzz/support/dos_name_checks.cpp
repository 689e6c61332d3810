// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/support/dos_name_checks.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "dos/dos_match.h"
#include "dos/dos_names.h"
#include "dos/dos_path.h"
#include "fuzz/support/fuzz_check.h"

namespace nibblewire::fuzz {
namespace {

// Holds the path and 8.3 name functions to their rules through Require, so the first broken rule
// ends the process. CheckPathPieces takes one text through SplitDosPath, FoldDots and SentName.
// CheckNames takes a whole directory through AssignDosNames and feeds each resulting name back as
// a search pattern.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A pattern that PatternOfSearch refuses counts as no match, so a name unable to serve as its own
// pattern fails too.
bool Matches(std::string_view pattern, const std::string& name) {
  const std::optional<PaddedName> padded = PatternOfSearch(pattern);
  return padded && MatchesPattern(*padded, name);
}

}  // namespace

void CheckPathPieces(const std::string& text) {
  for (const std::size_t limit : {kFilePathLength, kDirectoryPathLength}) {
    const DosPath path = SplitDosPath(text, limit);
    for (const std::string& component : path.components) {
      Require(!component.empty(), "no component is empty");
      Require(std::none_of(component.begin(), component.end(), IsSeparator), "no component holds a separator");
      Require(component.find('\0') == std::string::npos, "a byte 0 ends the path");
    }
    // Depth 0 folds from the root, where '..' has nothing to climb; depth 3 leaves levels to give
    // up.
    for (const std::size_t depth : {std::size_t{0}, std::size_t{3}}) {
      const std::optional<FoldedPath> folded = FoldDots(depth, path.components);
      if (!folded) continue;
      Require(folded->kept_levels <= depth, "folding keeps no more levels than it started with");
      for (const std::string& name : folded->names) Require(!IsDotName(name), "folding leaves no dot names");
    }
  }
  if (const std::optional<std::string> sent = SentName(text)) {
    // Both sides are optionals, so a second pass that gives nothing fails as well.
    Require(SentName(*sent) == sent, "a sent name in its disk form stays as it is");
    Require(!sent->empty() && sent->back() != '.' && sent->back() != ' ', "a sent name ends in neither dot nor blank");
    Require(UpperCaseAscii(*sent) == *sent, "a sent name is upper-cased");
  }
}

void CheckNames(const std::vector<std::string>& host_names, std::size_t position) {
  const std::vector<std::string> dos_names = AssignDosNames(host_names);
  Require(dos_names.size() == host_names.size(), "every host name gets a DOS name");
  // Sorting brings duplicates side by side; it is done on a copy because dos_names[i] must stay
  // paired with host_names[i].
  std::vector<std::string> sorted = dos_names;
  std::sort(sorted.begin(), sorted.end());
  Require(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end(), "no two entries share a DOS name");
  for (std::size_t i = 0; i < dos_names.size(); ++i) {
    const std::string& name = dos_names[i];
    Require(IsValidDosName(name), "every DOS name is a valid 8.3 name");
    if (IsValidDosName(host_names[i])) Require(name == host_names[i], "a host name that is a DOS name keeps it");
    Require(Matches(name, name), "a name as a pattern finds itself");
    Require(Matches("*.*", name), "*.* finds every name");
    Require(Matches("*", name) == (name.find('.') == std::string::npos), "* finds exactly the names without extension");
    std::string wild = name;
    // The remainder keeps any position inside the name: 9 on GAME.TAP (8 characters) gives 1,
    // hence G?ME.TAP. Position 12 gives 4, the dot, which is left alone because it separates name
    // from extension.
    const std::size_t at = position % wild.size();
    if (wild[at] != '.') {
      wild[at] = '?';
      Require(Matches(wild, name), "a '?' in place of any character still finds the name");
    }
  }
}

}  // namespace nibblewire::fuzz
