// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/typist.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace nibblewire::spectrum48 {
namespace {

enum class KeywordKind { Command, Symbol, Extended, ExtendedSymbol };
struct Keyword {
  std::string_view name;
  KeywordKind kind;
  char key;
  std::uint8_t token;  // as the 48K stores it
};

// The 48K's keywords in the order of their tokens, and the key that gives
// each: commands alone at the K cursor; the red keywords with SYMBOL SHIFT;
// the green ones in E mode; the red ones under and over the keys in E mode
// with SYMBOL SHIFT.
constexpr Keyword kKeywords[] = {
    {"RND", KeywordKind::Extended, 'T', 0xA5},         {"INKEY$", KeywordKind::Extended, 'N', 0xA6},
    {"PI", KeywordKind::Extended, 'M', 0xA7},          {"FN", KeywordKind::ExtendedSymbol, '2', 0xA8},
    {"POINT", KeywordKind::ExtendedSymbol, '8', 0xA9}, {"SCREEN$", KeywordKind::ExtendedSymbol, 'K', 0xAA},
    {"ATTR", KeywordKind::ExtendedSymbol, 'L', 0xAB},  {"AT", KeywordKind::Symbol, 'I', 0xAC},
    {"TAB", KeywordKind::Extended, 'P', 0xAD},         {"VAL$", KeywordKind::ExtendedSymbol, 'J', 0xAE},
    {"CODE", KeywordKind::Extended, 'I', 0xAF},        {"VAL", KeywordKind::Extended, 'J', 0xB0},
    {"LEN", KeywordKind::Extended, 'K', 0xB1},         {"SIN", KeywordKind::Extended, 'Q', 0xB2},
    {"COS", KeywordKind::Extended, 'W', 0xB3},         {"TAN", KeywordKind::Extended, 'E', 0xB4},
    {"ASN", KeywordKind::ExtendedSymbol, 'Q', 0xB5},   {"ACS", KeywordKind::ExtendedSymbol, 'W', 0xB6},
    {"ATN", KeywordKind::ExtendedSymbol, 'E', 0xB7},   {"LN", KeywordKind::Extended, 'Z', 0xB8},
    {"EXP", KeywordKind::Extended, 'X', 0xB9},         {"INT", KeywordKind::Extended, 'R', 0xBA},
    {"SQR", KeywordKind::Extended, 'H', 0xBB},         {"SGN", KeywordKind::Extended, 'F', 0xBC},
    {"ABS", KeywordKind::Extended, 'G', 0xBD},         {"PEEK", KeywordKind::Extended, 'O', 0xBE},
    {"IN", KeywordKind::ExtendedSymbol, 'I', 0xBF},    {"USR", KeywordKind::Extended, 'L', 0xC0},
    {"STR$", KeywordKind::Extended, 'Y', 0xC1},        {"CHR$", KeywordKind::Extended, 'U', 0xC2},
    {"NOT", KeywordKind::Symbol, 'S', 0xC3},           {"BIN", KeywordKind::Extended, 'B', 0xC4},
    {"OR", KeywordKind::Symbol, 'U', 0xC5},            {"AND", KeywordKind::Symbol, 'Y', 0xC6},
    {"<=", KeywordKind::Symbol, 'Q', 0xC7},            {">=", KeywordKind::Symbol, 'E', 0xC8},
    {"<>", KeywordKind::Symbol, 'W', 0xC9},            {"LINE", KeywordKind::ExtendedSymbol, '3', 0xCA},
    {"THEN", KeywordKind::Symbol, 'G', 0xCB},          {"TO", KeywordKind::Symbol, 'F', 0xCC},
    {"STEP", KeywordKind::Symbol, 'D', 0xCD},          {"DEF FN", KeywordKind::ExtendedSymbol, '1', 0xCE},
    {"CAT", KeywordKind::ExtendedSymbol, '9', 0xCF},   {"FORMAT", KeywordKind::ExtendedSymbol, '0', 0xD0},
    {"MOVE", KeywordKind::ExtendedSymbol, '6', 0xD1},  {"ERASE", KeywordKind::ExtendedSymbol, '7', 0xD2},
    {"OPEN #", KeywordKind::ExtendedSymbol, '4', 0xD3}, {"CLOSE #", KeywordKind::ExtendedSymbol, '5', 0xD4},
    {"MERGE", KeywordKind::ExtendedSymbol, 'T', 0xD5}, {"VERIFY", KeywordKind::ExtendedSymbol, 'R', 0xD6},
    {"BEEP", KeywordKind::ExtendedSymbol, 'Z', 0xD7},  {"CIRCLE", KeywordKind::ExtendedSymbol, 'H', 0xD8},
    {"INK", KeywordKind::ExtendedSymbol, 'X', 0xD9},   {"PAPER", KeywordKind::ExtendedSymbol, 'C', 0xDA},
    {"FLASH", KeywordKind::ExtendedSymbol, 'V', 0xDB}, {"BRIGHT", KeywordKind::ExtendedSymbol, 'B', 0xDC},
    {"INVERSE", KeywordKind::ExtendedSymbol, 'M', 0xDD}, {"OVER", KeywordKind::ExtendedSymbol, 'N', 0xDE},
    {"OUT", KeywordKind::ExtendedSymbol, 'O', 0xDF},   {"LPRINT", KeywordKind::Extended, 'C', 0xE0},
    {"LLIST", KeywordKind::Extended, 'V', 0xE1},       {"STOP", KeywordKind::Symbol, 'A', 0xE2},
    {"READ", KeywordKind::Extended, 'A', 0xE3},        {"DATA", KeywordKind::Extended, 'D', 0xE4},
    {"RESTORE", KeywordKind::Extended, 'S', 0xE5},     {"NEW", KeywordKind::Command, 'A', 0xE6},
    {"BORDER", KeywordKind::Command, 'B', 0xE7},       {"CONTINUE", KeywordKind::Command, 'C', 0xE8},
    {"DIM", KeywordKind::Command, 'D', 0xE9},          {"REM", KeywordKind::Command, 'E', 0xEA},
    {"FOR", KeywordKind::Command, 'F', 0xEB},          {"GO TO", KeywordKind::Command, 'G', 0xEC},
    {"GOTO", KeywordKind::Command, 'G', 0xEC},         {"GO SUB", KeywordKind::Command, 'H', 0xED},
    {"GOSUB", KeywordKind::Command, 'H', 0xED},        {"INPUT", KeywordKind::Command, 'I', 0xEE},
    {"LOAD", KeywordKind::Command, 'J', 0xEF},         {"LIST", KeywordKind::Command, 'K', 0xF0},
    {"LET", KeywordKind::Command, 'L', 0xF1},          {"PAUSE", KeywordKind::Command, 'M', 0xF2},
    {"NEXT", KeywordKind::Command, 'N', 0xF3},         {"POKE", KeywordKind::Command, 'O', 0xF4},
    {"PRINT", KeywordKind::Command, 'P', 0xF5},        {"PLOT", KeywordKind::Command, 'Q', 0xF6},
    {"RUN", KeywordKind::Command, 'R', 0xF7},          {"SAVE", KeywordKind::Command, 'S', 0xF8},
    {"RANDOMIZE", KeywordKind::Command, 'T', 0xF9},    {"IF", KeywordKind::Command, 'U', 0xFA},
    {"CLS", KeywordKind::Command, 'V', 0xFB},          {"DRAW", KeywordKind::Command, 'W', 0xFC},
    {"CLEAR", KeywordKind::Command, 'X', 0xFD},        {"RETURN", KeywordKind::Command, 'Y', 0xFE},
    {"COPY", KeywordKind::Command, 'Z', 0xFF},
};

// Characters on SYMBOL SHIFT, and (on a 48K, in E mode) on SYMBOL SHIFT
// after CAPS + SYMBOL; '`' is the Spectrum's pound sign, character 0x60.
constexpr std::string_view kSymbols = "!1@2#3$4%5&6'7(8)9_0<R>T;O\"P^H-J+K=L:Z`X?C/V*B,N.M";
constexpr std::string_view kExtendedSymbols = "~A\\D{F}G|S]U[Y";

Key KeyOf(char cap) { return *KeyNamed(std::string_view(&cap, 1)); }

bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where keywords are taken: which kinds, and whether at all.
enum class Takes { Nothing, AllButCommands, Everything };

// The longest keyword of the kinds taken at the start of text that is not
// the front of a longer word; nullptr when none.
const Keyword* KeywordAt(std::string_view text, bool after_letter, Takes takes) {
  if (takes == Takes::Nothing || (after_letter && IsLetter(text[0]))) return nullptr;
  const Keyword* best = nullptr;
  for (const Keyword& keyword : kKeywords) {
    if (takes == Takes::AllButCommands && keyword.kind == KeywordKind::Command) continue;
    if (!text.starts_with(keyword.name)) continue;
    const char last = keyword.name.back();
    if (IsLetter(last) && text.size() > keyword.name.size() && IsLetter(text[keyword.name.size()])) continue;
    if (best == nullptr || keyword.name.size() > best->name.size()) best = &keyword;
  }
  return best;
}

// One character as itself: on a 48K the E-mode symbols are two chords, where
// a spelling ROM has them on SYMBOL SHIFT alone.
std::vector<Chord> CharacterChords(char c, KeywordEntry entry) {
  if (c >= 'a' && c <= 'z') return {{KeyOf(c)}};
  if (c >= 'A' && c <= 'Z') return {{kCapsShift, KeyOf(c)}};
  if (IsDigit(c)) return {{KeyOf(c)}};
  if (c == ' ') return {{kSpace}};
  if (c == '\n') return {{kEnter}};
  for (std::size_t i = 0; i < kSymbols.size(); i += 2) {
    if (kSymbols[i] == c) return {{kSymbolShift, KeyOf(kSymbols[i + 1])}};
  }
  for (std::size_t i = 0; i < kExtendedSymbols.size(); i += 2) {
    if (kExtendedSymbols[i] != c) continue;
    const Chord symbol = {kSymbolShift, KeyOf(kExtendedSymbols[i + 1])};
    if (entry == KeywordEntry::Spelled) return {symbol};
    return {{kCapsShift, kSymbolShift}, symbol};
  }
  throw TypingError("no key of the 48K types the character '" + std::string(1, c) + "'");
}

std::vector<Chord> KeywordChords(const Keyword& keyword, KeywordEntry entry) {
  if (entry == KeywordEntry::Spelled) {
    // GO TO and GO SUB are spelt as one word, as such ROMs list them.
    std::vector<Chord> chords;
    for (char c : keyword.name) {
      if (c == ' ' && keyword.name.starts_with("GO ")) continue;
      const char typed = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (Chord& chord : CharacterChords(typed, entry)) chords.push_back(std::move(chord));
    }
    return chords;
  }
  switch (keyword.kind) {
    case KeywordKind::Command:
      return {{KeyOf(keyword.key)}};
    case KeywordKind::Symbol:
      return {{kSymbolShift, KeyOf(keyword.key)}};
    case KeywordKind::Extended:
      return {{kCapsShift, kSymbolShift}, {KeyOf(keyword.key)}};
    case KeywordKind::ExtendedSymbol:
      break;
  }
  return {{kCapsShift, kSymbolShift}, {kSymbolShift, KeyOf(keyword.key)}};
}

// The text cut into keywords, characters, and spaces that only border a
// keyword (the 48K prints those itself). Each piece knows the cursor it is
// typed at, and where it starts in the text.
struct Piece {
  enum class Kind { Character, Keyword, KeywordSpace } kind;
  char character = 0;
  const Keyword* keyword = nullptr;
  Cursor cursor = Cursor::K;
  std::size_t offset = 0;
};

// The cursor as the 48K's editor works it out, from the start of the line:
// K there, after ':' outside quotes (but not in answer to INPUT) and after
// THEN; spaces and digits leave it as it is; any other character or keyword
// makes it L. REM makes no exception, so a ':' in a REM brings K back. A
// spelling ROM takes keywords anywhere outside quotes and REMs, and its
// cursor is not looked at.
std::vector<Piece> SplitPieces(std::string_view text, KeywordEntry entry, Cursor start) {
  const bool tokens = entry == KeywordEntry::Tokens;
  bool input = start == Cursor::Input;
  std::vector<Piece> pieces;
  Cursor cursor = input ? Cursor::L : start;
  bool quoted = false;
  bool rem = false;  // after REM, to the end of the line
  bool after_keyword = false;
  const auto takes = [&] {
    if (quoted || (rem && (!tokens || cursor == Cursor::L))) return Takes::Nothing;
    return tokens && cursor == Cursor::L ? Takes::AllButCommands : Takes::Everything;
  };
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (const Keyword* keyword = KeywordAt(text.substr(at), at > 0 && IsLetter(text[at - 1]), takes())) {
      pieces.push_back({Piece::Kind::Keyword, 0, keyword, cursor, at});
      at += keyword->name.size();
      cursor = keyword->name == "THEN" ? Cursor::K : Cursor::L;
      after_keyword = true;
      if (keyword->name == "REM") {
        rem = true;
        after_keyword = false;  // its text is typed as it stands, but for one space
        if (at < text.size() && text[at] == ' ') pieces.push_back({Piece::Kind::KeywordSpace, ' ', nullptr, cursor, at++});
      }
      continue;
    }
    if (c == ' ' && !quoted) {
      const std::size_t next = text.find_first_not_of(' ', at);
      const bool before_keyword = next != std::string_view::npos && KeywordAt(text.substr(next), false, takes()) != nullptr;
      if (after_keyword || before_keyword) {
        pieces.push_back({Piece::Kind::KeywordSpace, ' ', nullptr, cursor, at++});
        continue;
      }
    }
    pieces.push_back({Piece::Kind::Character, c, nullptr, cursor, at++});
    after_keyword = false;
    if (c == '\n') {
      cursor = Cursor::K;
      quoted = rem = input = false;
    } else if (c == '"') {
      quoted = !quoted;
      cursor = Cursor::L;
    } else if (c == ':' && !quoted && !input) {
      cursor = Cursor::K;
    } else if (c != ' ' && !IsDigit(c)) {
      cursor = Cursor::L;
    }
  }
  return pieces;
}

std::vector<Chord> PieceChords(const Piece& piece, KeywordEntry entry) {
  switch (piece.kind) {
    case Piece::Kind::Keyword:
      return KeywordChords(*piece.keyword, entry);
    case Piece::Kind::KeywordSpace:
      if (entry == KeywordEntry::Tokens) return {};
      break;
    case Piece::Kind::Character:
      if (entry == KeywordEntry::Tokens && piece.cursor == Cursor::K && IsLetter(piece.character)) {
        throw TypingError(std::string("at the K cursor the 48K's key for '") + piece.character +
                          "' gives a keyword, never the letter");
      }
      break;
  }
  return CharacterChords(piece.character, entry);
}

constexpr std::uint16_t kFlagxVariable = 23665;     // FLAGX
constexpr std::uint16_t kEditLineVariable = 23641;  // E_LINE
constexpr std::uint16_t kCursorVariable = 23643;    // K_CUR: the cursor's address in the edit line
constexpr std::uint8_t kPrintToken = 0xF5;

}  // namespace

std::vector<Chord> PlanKeystrokes(std::string_view text, KeywordEntry entry, Cursor start) {
  std::vector<Chord> chords;
  for (const Piece& piece : SplitPieces(text, entry, start)) {
    for (Chord& chord : PieceChords(piece, entry)) chords.push_back(std::move(chord));
  }
  return chords;
}

void Typist::Press(const Chord& keys) {
  constexpr int kMostFramesHeld = 25;
  constexpr int kFramesStillCounted = 6;
  spectrum_.keys().Press(keys);
  for (int frame = 0; frame < kMostFramesHeld; ++frame) {
    spectrum_.RunFrame();
    if (frame > 0 && (spectrum_.Peek(kFlagsVariable) & 0x20) != 0) break;
  }
  spectrum_.keys().ReleaseAll();
  spectrum_.RunFrames(kFramesStillCounted);
}

void Typist::Hold(const Chord& keys, std::uint64_t frames) {
  spectrum_.keys().Press(keys);
  spectrum_.RunFrames(frames);
  spectrum_.keys().ReleaseAll();
  spectrum_.RunFrame();
}

std::uint16_t Typist::CursorAddress() const {
  return static_cast<std::uint16_t>(spectrum_.Peek(kCursorVariable) | spectrum_.Peek(kCursorVariable + 1) << 8);
}

void Typist::PressAll(const std::vector<Chord>& chords) {
  for (const Chord& chord : chords) Press(chord);
}

// FLAGX bit 5 is set while the 48K's editor takes an answer to INPUT, and
// FLAGS bit 3 is its cursor, L when set, once a key has been typed on the
// line; at the start of the edit line the cursor is K.
Cursor Typist::CursorNow() const {
  if ((spectrum_.Peek(kFlagxVariable) & 0x20) != 0) return Cursor::Input;
  const std::uint16_t line = static_cast<std::uint16_t>(spectrum_.Peek(kEditLineVariable) |
                                                        spectrum_.Peek(kEditLineVariable + 1) << 8);
  if (CursorAddress() == line) return Cursor::K;
  return (spectrum_.Peek(kFlagsVariable) & 0x08) != 0 ? Cursor::L : Cursor::K;
}

void Typist::Type(std::string_view text) {
  const Cursor start = CursorNow();
  if (entry_ != KeywordEntry::Detect) {
    PressAll(PlanKeystrokes(text, entry_, start));
    return;
  }
  // The ROM is found out at the first keyword, by what a key that a 48K
  // takes as a keyword puts before the cursor: that keyword's token, or
  // something else that DELETE (CAPS SHIFT + 0) takes back. At the K cursor
  // the keyword's own key serves when it is a command or on SYMBOL SHIFT,
  // and P (PRINT) when it needs E mode; at the L cursor only SYMBOL SHIFT's
  // keywords can tell. Spaces before the keyword wait for the answer.
  const std::vector<Piece> pieces = SplitPieces(text, KeywordEntry::Tokens, start);
  const auto first = std::find_if(pieces.begin(), pieces.end(),
                                  [](const Piece& piece) { return piece.kind == Piece::Kind::Keyword; });
  const bool own_key = first != pieces.end() && (first->keyword->kind == KeywordKind::Command ||
                                                 first->keyword->kind == KeywordKind::Symbol);
  if (first == pieces.end() || (first->cursor == Cursor::L && !own_key)) {
    PressAll(PlanKeystrokes(text, KeywordEntry::Spelled, start));
    return;
  }
  int held_spaces = 0;
  for (auto piece = pieces.begin(); piece != first; ++piece) {
    if (piece->kind == Piece::Kind::KeywordSpace) {
      ++held_spaces;
    } else {
      PressAll(CharacterChords(piece->character, KeywordEntry::Spelled));
    }
  }
  const std::uint16_t before = CursorAddress();
  PressAll(own_key ? KeywordChords(*first->keyword, KeywordEntry::Tokens) : std::vector<Chord>{{KeyOf('P')}});
  const std::uint16_t after = CursorAddress();
  const std::uint8_t token = own_key ? first->keyword->token : kPrintToken;
  const bool took_token = after == before + 1 && spectrum_.Peek(before) == token;
  entry_ = took_token ? KeywordEntry::Tokens : KeywordEntry::Spelled;
  if (!took_token || !own_key) {
    for (int put = 0; put < after - before; ++put) Press({kCapsShift, KeyOf('0')});
  }
  if (entry_ == KeywordEntry::Tokens) {
    if (!own_key) PressAll(KeywordChords(*first->keyword, entry_));
    for (auto piece = first + 1; piece != pieces.end(); ++piece) PressAll(PieceChords(*piece, entry_));
    return;
  }
  for (int space = 0; space < held_spaces; ++space) Press({kSpace});
  PressAll(PlanKeystrokes(text.substr(first->offset), entry_, Cursor::K));
}

}  // namespace nibblewire::spectrum48
