// SPDX-License-Identifier: GPL-3.0-or-later
#include "dos/dos_match.h"

#include "dos/dos_names.h"

namespace nibblewire {
namespace {

// Brings search patterns and DOS names to the same blank-padded 11-byte form and compares them
// there. PatternOfSearch upper-cases its text, but PaddedDosName copies its argument as it stands,
// so a name must arrive in upper case for its letters to match. PaddedMatcher reduces a pattern to
// words and masks once, and MatchesPattern joins these steps for a single name.
constexpr std::size_t kExtensionStart = kBaseLength;

// Fills one part of a padded name from the pattern's text for it; false when
// the text holds a character that no DOS name has.
bool FillPart(std::string_view text, char* part, std::size_t length) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Characters past the part's length are cut without being checked; shorter text leaves the
  // caller's blanks in place.
  for (std::size_t i = 0; i < length && i < text.size(); ++i) {
    const char c = text[i];
    if (c == '*') {
      for (std::size_t j = i; j < length; ++j) part[j] = '?';
      return true;  // what follows a '*' in its part counts for nothing
    }
    if (c != '?' && !IsDosNameCharacter(static_cast<unsigned char>(c))) return false;
    part[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return true;
}

PaddedName PaddedDotName(std::string_view dots) {
  PaddedName padded;
  padded.fill(' ');
  for (std::size_t i = 0; i < dots.size(); ++i) padded[i] = '.';
  return padded;
}

}  // namespace

std::optional<PaddedName> PatternOfSearch(std::string_view pattern) {
  if (pattern == "." || pattern == "..") return PaddedDotName(pattern);
  const std::size_t dot = pattern.find('.');
  const std::string_view base = pattern.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
  if (base.empty() || extension.find('.') != std::string_view::npos) return std::nullopt;
  PaddedName padded;
  padded.fill(' ');
  if (!FillPart(base, padded.data(), kBaseLength) ||
      !FillPart(extension, padded.data() + kExtensionStart, kExtensionLength)) {
    return std::nullopt;
  }
  // FillPart strips trailing blanks and refuses others, so a blank here means nothing was written.
  if (padded[0] == ' ') return std::nullopt;  // a base of blanks only
  return padded;
}

PaddedName PaddedDosName(std::string_view dos_name) {
  if (dos_name == "." || dos_name == "..") return PaddedDotName(dos_name);
  PaddedName padded;
  padded.fill(' ');
  const std::size_t dot = dos_name.find('.');
  const std::string_view base = dos_name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : dos_name.substr(dot + 1);
  // This must come before the copies: a nine-character base would spill into the extension, and a
  // four-character extension would run past the array.
  if (base.size() > kBaseLength || extension.size() > kExtensionLength) {
    padded[0] = kNoPaddedName;
    return padded;
  }
  base.copy(padded.data(), base.size());
  extension.copy(padded.data() + kExtensionStart, extension.size());
  return padded;
}

std::string FixedPrefixOf(const PaddedName& pattern) {
  std::string prefix;
  for (std::size_t i = 0; i < kBaseLength && pattern[i] != '?' && pattern[i] != ' '; ++i) prefix += pattern[i];
  return prefix;
}

PaddedMatcher::PaddedMatcher(const PaddedName& pattern) {
  PaddedName fixed = pattern;
  PaddedName mask;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool any = pattern[i] == '?';
    // A zero mask byte drops this position from the comparison, so for "GAME?" byte 4 may hold a
    // blank or any other character.
    if (any) fixed[i] = 0;
    mask[i] = any ? 0 : static_cast<char>(0xFF);
  }
  low_ = Word(fixed, 0);
  low_mask_ = Word(mask, 0);
  high_ = Word(fixed, kHighStart);
  high_mask_ = Word(mask, kHighStart);
}

// Builds a matcher on each call; to test many names, keep one PaddedMatcher.
bool MatchesPattern(const PaddedName& pattern, std::string_view dos_name) {
  return PaddedMatcher(pattern).Matches(PaddedDosName(dos_name));
}

}  // namespace nibblewire
