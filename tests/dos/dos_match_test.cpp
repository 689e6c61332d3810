// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the 8.3 wildcard rules of searches against what DOS does: '*' fills
// its part, '?' matches one character or none at the end of a part, a
// pattern longer than 8.3 is cut per part, and patterns no name can match
// are refused.
#include "dos/dos_match.h"

#include <gtest/gtest.h>

#include <string>

namespace nibblewire {
namespace {

TEST(MatchesPattern, FollowsDosWildcardRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "GAME.TAP", true},     {"*.*", "README", true},        // every name
      {"*.*", ".", true},            {"*.*", "..", true},            // the dot entries too
      {"*", "README", true},         {"*", "GAME.TAP", false},       // only names without extension
      {"*.TAP", "GAME.TAP", true},   {"*.TAP", "GAME.TZX", false},
      {"*.TAP", "README", false},    {"*.TAP", "..", false},
      {"GAME?.TAP", "GAME1.TAP", true},
      {"GAME?.TAP", "GAME.TAP", true},     // '?' at the end of the base: none
      {"GAME?.TAP", "GAMES2.TAP", false},  // but never two
      {"GAME?.TAP", "GAM.TAP", false},
      {"G?ME.TAP", "GME.TAP", false},      // inside a part '?' needs a character
      {"??", "A", true},             {"??", "AB", true},
      {"??", "ABC", false},          {"??", "AB.C", false},
      {"GAME.?", "GAME", true},      {"GAME.?", "GAME.T", true},     {"GAME.?", "GAME.TA", false},
      {"*.T*", "GAME.TZX", true},    {"*.T*", "GAME", false},
      {"*A.TAP", "ZX.TAP", true},    // what follows '*' in its part counts for nothing
      {"MANICMINER.TAPE", "MANICMIN.TAP", true},  // cut to 8.3 per part
      {"ABCDEFGHIJ*", "ABCDEFGH", true},          // the '*' lies beyond the cut
      {"ABCDEFGHIJ*", "ABCDEFGH.TAP", false},
      {"game.tap", "GAME.TAP", true},             // patterns are upper-cased
      {"GAME.TAP ", "GAME.TAP", true},            // blanks pad a part
      {".", ".", true},              {".", "..", false},             {"..", "..", true},
      {"\xE9T\xE9.TAP", "\xE9T\xE9.TAP", true},  // bytes 128-255 are name characters
      {"*.*", "MANICMINER.TAP", false},          // a name beyond 8.3 matches nothing
      {"????????.???", "GAME.TAPE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
    const auto pattern = PatternOfSearch(c.pattern);
    ASSERT_TRUE(pattern.has_value());
    EXPECT_EQ(MatchesPattern(*pattern, c.name), c.matches);
  }
}

TEST(PatternOfSearch, RefusesPatternsNoNameMatches) {
  for (const char* pattern : {"", ".TAP", "A.B.C", "A<B", "A|B", "A+B", "  ", "A\x01"}) {
    SCOPED_TRACE(pattern);
    EXPECT_FALSE(PatternOfSearch(pattern).has_value());
  }
}

}  // namespace
}  // namespace nibblewire
