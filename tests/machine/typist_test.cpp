// SPDX-License-Identifier: GPL-3.0-or-later
// Typing BASIC: the chords for each keyword kind under both ways ROMs take
// keywords, the 48K's K and L cursors (a statement's start, ':' and THEN,
// REM, an answer to INPUT), characters on SYMBOL SHIFT and E mode, quotes and
// REM typed as they stand; every keyword typed on the Sinclair ROM is its
// token; the same line typed on each ROM, the keyword entry found out, stores
// the same program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "machine/screen_text.h"
#include "machine/typist.h"
#include "tests/machine/booted_spectrum.h"
#include "tests/support/tap_builder.h"

namespace nibblewire::testing {
namespace {

using spectrum48::Chord;
using spectrum48::Cursor;
using spectrum48::KeywordEntry;
using spectrum48::PlanKeystrokes;

// Chords written as "J", "SYMBOL+P", "CAPS+SYMBOL".
std::vector<Chord> Chords(const std::vector<std::string>& names) {
  std::vector<Chord> chords;
  for (const std::string& name : names) {
    Chord& chord = chords.emplace_back();
    for (std::size_t start = 0, plus = 0; plus != std::string::npos; start = plus + 1) {
      plus = name.find('+', start);
      chord.push_back(spectrum48::KeyNamed(name.substr(start, plus - start)).value());
    }
  }
  return chords;
}

TEST(PlanKeystrokes, PlaysEachKeywordKindAsTheRomTakesIt) {
  struct Case {
    const char* text;
    KeywordEntry entry;
    std::vector<std::string> chords;
    Cursor start = Cursor::K;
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
      {"\"[\"", KeywordEntry::Spelled, {"SYMBOL+P", "SYMBOL+Y", "SYMBOL+P"}},  // no E mode on such ROMs
      // At the L cursor a command's key is a letter: its name is letters.
      {"PRINT RUN", KeywordEntry::Tokens, {"P", "CAPS+R", "CAPS+U", "CAPS+N"}},
      {"LOAD", KeywordEntry::Tokens, {"CAPS+L", "CAPS+O", "CAPS+A", "CAPS+D"}, Cursor::L},
      // K again after ':' (in a REM too, but not in quotes) and after THEN.
      {"REM a:LOAD b", KeywordEntry::Tokens, {"E", "A", "SYMBOL+Z", "J", "B"}},
      {"IF a THEN CLS", KeywordEntry::Tokens, {"U", "A", "SYMBOL+G", "V"}},
      {"PRINT \"a:b\"", KeywordEntry::Tokens, {"P", "SYMBOL+P", "A", "SYMBOL+Z", "B", "SYMBOL+P"}},
      {"C:\\G", KeywordEntry::Tokens, {"CAPS+C", "SYMBOL+Z", "CAPS+SYMBOL", "SYMBOL+D", "CAPS+G"}, Cursor::Input},
      {"REM a:LOAD b", KeywordEntry::Spelled, {"R", "E", "M", "SPACE", "A", "SYMBOL+Z", "CAPS+L", "CAPS+O", "CAPS+A",
                                                "CAPS+D", "SPACE", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PlanKeystrokes(c.text, c.entry, c.start), Chords(c.chords));
  }
}

// A tab, and a letter where the 48K's cursor is K (after a ':' in a REM).
TEST(PlanKeystrokes, NamesACharacterNoKeyTypes) {
  const struct {
    const char* text;
    KeywordEntry entry;
    const char* named;
  } cases[] = {{"PRINT \"\t\"", KeywordEntry::Spelled, "'\t'"}, {"REM a:b", KeywordEntry::Tokens, "'b'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      PlanKeystrokes(c.text, c.entry);
      FAIL() << "the text was planned";
    } catch (const spectrum48::TypingError& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(c.named));
    }
  }
}

// The edit line from its start to the cursor.
Bytes EditLine(const spectrum48::Spectrum48& spectrum) {
  const auto word = [&](std::uint16_t address) {
    return static_cast<std::uint16_t>(spectrum.Peek(address) | spectrum.Peek(address + 1) << 8);
  };
  const auto memory = spectrum.Memory();
  return Bytes(memory.begin() + word(23641), memory.begin() + word(23643));  // E_LINE, K_CUR
}

// Each keyword at the K cursor, in the order of the tokens 0xA5 (RND) to
// 0xFF (COPY): one token each, ':' (0x3A) between them.
TEST(TypistOnTheSinclairRom, TypesEveryKeywordAsItsToken) {
  const auto rom = SpectrumRomPath(SpectrumRom::Sinclair);
  if (!rom) GTEST_SKIP() << kNoSinclairRom;
  const auto spectrum = BootedSpectrum(*rom);
  spectrum48::Typist typist(*spectrum);
  typist.Type(
      "RND:INKEY$:PI:FN:POINT:SCREEN$:ATTR:AT:TAB:VAL$:CODE:VAL:LEN:SIN:COS:TAN:ASN:ACS:ATN:LN:EXP:INT:SQR:SGN:ABS:"
      "PEEK:IN:USR:STR$:CHR$:NOT:BIN:OR:AND:<=:>=:<>:LINE:THEN:TO:STEP:DEF FN:CAT:FORMAT:MOVE:ERASE:OPEN #:CLOSE #:"
      "MERGE:VERIFY:BEEP:CIRCLE:INK:PAPER:FLASH:BRIGHT:INVERSE:OVER:OUT:LPRINT:LLIST:STOP:READ:DATA:RESTORE:NEW:"
      "BORDER:CONTINUE:DIM:REM:FOR:GO TO:GO SUB:INPUT:LOAD:LIST:LET:PAUSE:NEXT:POKE:PRINT:PLOT:RUN:SAVE:RANDOMIZE:"
      "IF:CLS:DRAW:CLEAR:RETURN:COPY");
  EXPECT_EQ(typist.entry(), KeywordEntry::Tokens);
  Bytes tokens;
  for (int token = 0xA5; token <= 0xFF; ++token) {
    if (!tokens.empty()) tokens.push_back(':');
    tokens.push_back(static_cast<std::uint8_t>(token));
  }
  EXPECT_EQ(EditLine(*spectrum), tokens);
}

// An answer to INPUT: the cursor is L from its start, and stays L after ':'.
TEST(TypistOnTheSinclairRom, AnswersInputWithLetters) {
  const auto rom = SpectrumRomPath(SpectrumRom::Sinclair);
  if (!rom) GTEST_SKIP() << kNoSinclairRom;
  const auto spectrum = BootedSpectrum(*rom);
  spectrum48::Typist typist(*spectrum);
  for (const char* line : {"10 INPUT a$: PRINT a$", "RUN"}) {
    typist.Type(line);
    typist.Enter();
    ASSERT_TRUE(spectrum->RunUntilWaitingForKey(200));
  }
  typist.Type("c:games");
  typist.Enter();
  ASSERT_TRUE(spectrum->RunUntilWaitingForKey(200));
  EXPECT_EQ(spectrum48::ScreenLines(*spectrum)[0], "c:games");
}

class TypistOnEachRom : public OnEachRom {};

// The first keyword needs E mode on a 48K; the line stores the same tokens
// on both ROMs (none of the spaces), and its symbols are the ones typed.
TEST_P(TypistOnEachRom, FindsTheKeywordEntryAndStoresTheSameLine) {
  const auto spectrum = BootedSpectrum(rom_path());
  spectrum48::Typist typist(*spectrum);
  typist.Type("10 DATA 7: READ a: PRINT a*6;\"[~]\"");
  typist.Enter();
  ASSERT_TRUE(spectrum->RunUntilWaitingForKey(200));
  EXPECT_EQ(typist.entry(), rom() == SpectrumRom::Sinclair ? KeywordEntry::Tokens : KeywordEntry::Spelled);
  const std::uint16_t prog = static_cast<std::uint16_t>(spectrum->Peek(23635) | spectrum->Peek(23636) << 8);
  const auto memory = spectrum->Memory();
  // Line 10, its length, DATA 7 (the number's hidden form after 0x0E), ':' READ a ':' PRINT a*6 ...
  EXPECT_EQ(Bytes(memory.begin() + prog, memory.begin() + prog + 18),
            (Bytes{0x00, 0x0A, 0x1D, 0x00, 0xE4, '7', 0x0E, 0, 0, 7, 0, 0, ':', 0xE3, 'a', ':', 0xF5, 'a'}));
  typist.Type("RUN");
  typist.Enter();
  ASSERT_TRUE(spectrum->RunUntilWaitingForKey(200));
  EXPECT_EQ(spectrum48::ScreenLines(*spectrum)[0], "42[~]");
}

INSTANTIATE_TEST_SUITE_P(Roms, TypistOnEachRom, kEachRom, RomTestName);

}  // namespace
}  // namespace nibblewire::testing
