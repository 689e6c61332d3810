// SPDX-License-Identifier: GPL-3.0-or-later
// DOS 8.3 wildcard matching. DOS compares a name in its padded form: eight
// base characters and three of the extension, blanks filling the rest. A
// pattern is brought to the same form: '*' fills the rest of its part with
// '?', and '?' matches any character, the padding blank included, so it also
// matches "no character" at the end of a part. "*.*" matches every name, "*"
// only names without extension, and a pattern longer than 8.3 is cut per part.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace nibblewire {

using PaddedName = std::array<char, 11>;  // base in 0-7, extension in 8-10

// The padded form of a search pattern (upper-cased); "." and ".." stand for
// the dot entries. Nothing for a pattern no name can match: an empty base, a
// second dot, a character DOS refuses in names.
std::optional<PaddedName> PatternOfSearch(std::string_view pattern);

// The characters that every DOS name a padded pattern matches begins with:
// its base up to the first '?' or padding blank ("GAME" of GAME?.TAP, none
// of *.TAP).
std::string FixedPrefixOf(const PaddedName& pattern);

// The padded form of a DOS name (NAME.EXT, NAME, "." or ".."); a name longer
// than 8.3 gets kNoPaddedName first, which no pattern matches.
inline constexpr char kNoPaddedName = '\0';
PaddedName PaddedDosName(std::string_view dos_name);
// A padded pattern made ready to test many padded names: its fixed
// characters and a mask of them, as two overlapping eight-byte words (bytes
// 0-7 and 3-10), so that a name is tested in two comparisons.
class PaddedMatcher {
 public:
  explicit PaddedMatcher(const PaddedName& pattern);
  bool Matches(const PaddedName& padded) const {
    return padded[0] != kNoPaddedName && ((Word(padded, 0) ^ low_) & low_mask_) == 0 &&
           ((Word(padded, kHighStart) ^ high_) & high_mask_) == 0;
  }

 private:
  static constexpr std::size_t kHighStart = 3;
  static std::uint64_t Word(const PaddedName& name, std::size_t start) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + start, sizeof word);
    return word;
  }
  std::uint64_t low_, low_mask_, high_, high_mask_;
};

// Whether a DOS name (NAME.EXT, NAME, "." or "..") matches a padded pattern.
bool MatchesPattern(const PaddedName& pattern, std::string_view dos_name);

}  // namespace nibblewire
