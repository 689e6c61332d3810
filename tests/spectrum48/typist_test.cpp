// Typing BASIC: the chords for each keyword kind under both ways ROMs take
// keywords, characters on SYMBOL SHIFT and E mode, quotes and REM typed as
// they stand; and a typed line refused by the ROM is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tests/spectrum48/emulated_spectrum.h"
#include "tools/spectrum48/session_script.h"
#include "tools/spectrum48/typist.h"

namespace nibblewire::testing {
namespace {

using spectrum48::Chord;
using spectrum48::KeywordEntry;
using spectrum48::PlanKeystrokes;

// Chords written as "J", "SYMBOL+P", "CAPS+SYMBOL".
std::vector<Chord> Chords(const std::vector<std::string>& names) {
  std::vector<Chord> chords;
  for (const std::string& name : names) chords.push_back(spectrum48::ParseChord(name));
  return chords;
}

TEST(PlanKeystrokes, PlaysEachKeywordKindAsTheRomTakesIt) {
  struct Case {
    const char* text;
    KeywordEntry entry;
    std::vector<std::string> chords;
  };
  const Case cases[] = {
      {"LOAD \"\"", KeywordEntry::Tokens, {"J", "SYMBOL+P", "SYMBOL+P"}},
      {"LOAD \"\"", KeywordEntry::Spelled, {"L", "O", "A", "D", "SPACE", "SYMBOL+P", "SYMBOL+P"}},
      {"10 GO TO 10", KeywordEntry::Tokens, {"1", "0", "G", "1", "0"}},
      {"GO TO 1", KeywordEntry::Spelled, {"G", "O", "T", "O", "SPACE", "1"}},
      // E mode, then the key; E mode with SYMBOL SHIFT; red keywords on SYMBOL SHIFT.
      {"PRINT USR 5", KeywordEntry::Tokens, {"P", "CAPS+SYMBOL", "L", "5"}},
      {"LOAD \"\" SCREEN$", KeywordEntry::Tokens, {"J", "SYMBOL+P", "SYMBOL+P", "CAPS+SYMBOL", "SYMBOL+K"}},
      {"IF a<=1 THEN STOP", KeywordEntry::Tokens, {"U", "A", "SYMBOL+Q", "1", "SYMBOL+G", "SYMBOL+A"}},
      // Capitals, and keywords inside quotes or a REM, typed as they stand.
      {"PRINT \"TO A\"", KeywordEntry::Tokens,
       {"P", "SYMBOL+P", "CAPS+T", "CAPS+O", "SPACE", "CAPS+A", "SYMBOL+P"}},
      {"REM TO", KeywordEntry::Tokens, {"E", "CAPS+T", "CAPS+O"}},
      // A keyword inside a longer word is letters.
      {"LET STOPx=1", KeywordEntry::Tokens, {"L", "CAPS+S", "CAPS+T", "CAPS+O", "CAPS+P", "X", "SYMBOL+L", "1"}},
      {"[`]", KeywordEntry::Tokens, {"CAPS+SYMBOL", "SYMBOL+Y", "SYMBOL+X", "CAPS+SYMBOL", "SYMBOL+U"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PlanKeystrokes(c.text, c.entry), Chords(c.chords));
  }
}

TEST(PlanKeystrokes, NamesACharacterNoKeyTypes) {
  try {
    PlanKeystrokes("PRINT \"\t\"", KeywordEntry::Spelled);
    FAIL() << "a tab was planned";
  } catch (const spectrum48::TypingError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("'\t'"));
  }
}

TEST(Session, ALineTheRomRefusesIsReported) {
  const auto spectrum = BootedSpectrum();
  std::ostringstream out;
  spectrum48::Session session(*spectrum, std::chrono::seconds(10), spectrum48::Border::Left, out);
  EXPECT_NO_THROW(session.Run("line 10 PRINT \"ok\""));
  try {
    session.Run("line PRINT \"unclosed");
    FAIL() << "the refused line passed";
  } catch (const spectrum48::SessionError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("did not take the line"));
  }
  EXPECT_THROW(session.Run("wiggle"), spectrum48::SessionError);
  EXPECT_THROW(session.Run("key CAPS+NOSUCH"), spectrum48::SessionError);
}

}  // namespace
}  // namespace nibblewire::testing
