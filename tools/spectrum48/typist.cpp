/*
 * Turns BASIC text into presses on the emulated keyboard. SplitPieces cuts the text into keywords,
 * plain characters and spaces beside keywords, and PieceChords turns a piece into chords for one
 * way of keyword entry. PlanKeystrokes gathers those chords without touching a machine, while
 * Typist::Type presses them one by one and runs frames between them. Type can also settle the way
 * of entry by reading back what the ROM's editor stored, and keeps the answer in entry_ for later
 * texts.
 */
#include "tools/spectrum48/typist.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace nibblewire::spectrum48 {
namespace {

// The kind says which shifts go with the key, and KeywordChords turns it into one chord or two.
enum class KeywordKind { Command, Symbol, Extended, ExtendedSymbol };
// The name is matched exactly, capitals and inner spaces included, so "print" stays six plain
// letters less one, p to t, and no keyword. Two names may share a key, as GO TO and GOTO do.
struct Keyword {
  std::string_view name;
  KeywordKind kind;
  char key;
};

// The 48K's keywords and the key that gives each: commands alone at the K
// cursor; the red keywords with SYMBOL SHIFT; the green ones in E mode; the
// red ones under and over the keys in E mode with SYMBOL SHIFT.
constexpr Keyword kKeywords[] = {
    {"NEW", KeywordKind::Command, 'A'},       {"BORDER", KeywordKind::Command, 'B'},
    {"CONTINUE", KeywordKind::Command, 'C'},  {"DIM", KeywordKind::Command, 'D'},
    {"REM", KeywordKind::Command, 'E'},       {"FOR", KeywordKind::Command, 'F'},
    {"GO TO", KeywordKind::Command, 'G'},     {"GOTO", KeywordKind::Command, 'G'},
    {"GO SUB", KeywordKind::Command, 'H'},    {"GOSUB", KeywordKind::Command, 'H'},
    {"INPUT", KeywordKind::Command, 'I'},     {"LOAD", KeywordKind::Command, 'J'},
    {"LIST", KeywordKind::Command, 'K'},      {"LET", KeywordKind::Command, 'L'},
    {"PAUSE", KeywordKind::Command, 'M'},     {"NEXT", KeywordKind::Command, 'N'},
    {"POKE", KeywordKind::Command, 'O'},      {"PRINT", KeywordKind::Command, 'P'},
    {"PLOT", KeywordKind::Command, 'Q'},      {"RUN", KeywordKind::Command, 'R'},
    {"SAVE", KeywordKind::Command, 'S'},      {"RANDOMIZE", KeywordKind::Command, 'T'},
    {"IF", KeywordKind::Command, 'U'},        {"CLS", KeywordKind::Command, 'V'},
    {"DRAW", KeywordKind::Command, 'W'},      {"CLEAR", KeywordKind::Command, 'X'},
    {"RETURN", KeywordKind::Command, 'Y'},    {"COPY", KeywordKind::Command, 'Z'},
    {"STOP", KeywordKind::Symbol, 'A'},       {"NOT", KeywordKind::Symbol, 'S'},
    {"STEP", KeywordKind::Symbol, 'D'},       {"TO", KeywordKind::Symbol, 'F'},
    {"THEN", KeywordKind::Symbol, 'G'},       {"AT", KeywordKind::Symbol, 'I'},
    {"OR", KeywordKind::Symbol, 'U'},         {"AND", KeywordKind::Symbol, 'Y'},
    {"<=", KeywordKind::Symbol, 'Q'},         {"<>", KeywordKind::Symbol, 'W'},
    {">=", KeywordKind::Symbol, 'E'},         {"READ", KeywordKind::Extended, 'A'},
    {"BIN", KeywordKind::Extended, 'B'},      {"LPRINT", KeywordKind::Extended, 'C'},
    {"DATA", KeywordKind::Extended, 'D'},     {"TAN", KeywordKind::Extended, 'E'},
    {"SGN", KeywordKind::Extended, 'F'},      {"ABS", KeywordKind::Extended, 'G'},
    {"SQR", KeywordKind::Extended, 'H'},      {"CODE", KeywordKind::Extended, 'I'},
    {"VAL", KeywordKind::Extended, 'J'},      {"LEN", KeywordKind::Extended, 'K'},
    {"USR", KeywordKind::Extended, 'L'},      {"PI", KeywordKind::Extended, 'M'},
    {"INKEY$", KeywordKind::Extended, 'N'},   {"PEEK", KeywordKind::Extended, 'O'},
    {"TAB", KeywordKind::Extended, 'P'},      {"SIN", KeywordKind::Extended, 'Q'},
    {"INT", KeywordKind::Extended, 'R'},      {"RESTORE", KeywordKind::Extended, 'S'},
    {"RND", KeywordKind::Extended, 'T'},      {"CHR$", KeywordKind::Extended, 'U'},
    {"LLIST", KeywordKind::Extended, 'V'},    {"COS", KeywordKind::Extended, 'W'},
    {"EXP", KeywordKind::Extended, 'X'},      {"STR$", KeywordKind::Extended, 'Y'},
    {"LN", KeywordKind::Extended, 'Z'},       {"BRIGHT", KeywordKind::ExtendedSymbol, 'B'},
    {"PAPER", KeywordKind::ExtendedSymbol, 'C'},   {"ATN", KeywordKind::ExtendedSymbol, 'E'},
    {"CIRCLE", KeywordKind::ExtendedSymbol, 'H'},  {"IN", KeywordKind::ExtendedSymbol, 'I'},
    {"VAL$", KeywordKind::ExtendedSymbol, 'J'},    {"SCREEN$", KeywordKind::ExtendedSymbol, 'K'},
    {"ATTR", KeywordKind::ExtendedSymbol, 'L'},    {"INVERSE", KeywordKind::ExtendedSymbol, 'M'},
    {"OVER", KeywordKind::ExtendedSymbol, 'N'},    {"OUT", KeywordKind::ExtendedSymbol, 'O'},
    {"ASN", KeywordKind::ExtendedSymbol, 'Q'},     {"VERIFY", KeywordKind::ExtendedSymbol, 'R'},
    {"MERGE", KeywordKind::ExtendedSymbol, 'T'},   {"FLASH", KeywordKind::ExtendedSymbol, 'V'},
    {"ACS", KeywordKind::ExtendedSymbol, 'W'},     {"INK", KeywordKind::ExtendedSymbol, 'X'},
    {"BEEP", KeywordKind::ExtendedSymbol, 'Z'},    {"DEF FN", KeywordKind::ExtendedSymbol, '1'},
    {"FN", KeywordKind::ExtendedSymbol, '2'},      {"LINE", KeywordKind::ExtendedSymbol, '3'},
    {"OPEN #", KeywordKind::ExtendedSymbol, '4'},  {"CLOSE #", KeywordKind::ExtendedSymbol, '5'},
    {"MOVE", KeywordKind::ExtendedSymbol, '6'},    {"ERASE", KeywordKind::ExtendedSymbol, '7'},
    {"POINT", KeywordKind::ExtendedSymbol, '8'},   {"CAT", KeywordKind::ExtendedSymbol, '9'},
    {"FORMAT", KeywordKind::ExtendedSymbol, '0'},
};

// Characters on SYMBOL SHIFT, and (in E mode) on SYMBOL SHIFT after CAPS +
// SYMBOL; '`' is the Spectrum's pound sign, character 0x60.
constexpr std::string_view kSymbols = "!1@2#3$4%5&6'7(8)9_0<R>T;O\"P^H-J+K=L:Z`X?C/V*B,N.M";
// Both strings are pairs, the character and then the key that gives it, so their length must stay
// even: the searches step by two and read the place after a match.
constexpr std::string_view kExtendedSymbols = "~A\\D{F}G|S]U[Y";

// The result is dereferenced with no check, so only pass a cap that KeyNamed knows: one from the
// tables, or a letter or digit already tested.
Key KeyOf(char cap) { return *KeyNamed(std::string_view(&cap, 1)); }

// isalpha is undefined for negative values, which a plain char above 0x7F may have, hence the
// cast.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The longest keyword at the start of text that is not the front of a longer
// word; nullptr when none.
const Keyword* KeywordAt(std::string_view text, bool after_letter) {
  // The text must not be empty. A name that starts with a letter cannot begin inside a word, but a
  // sign can: in "A<=B" the <= still counts.
  if (after_letter && IsLetter(text[0])) return nullptr;
  const Keyword* best = nullptr;
  for (const Keyword& keyword : kKeywords) {
    if (!text.starts_with(keyword.name)) continue;
    const char last = keyword.name.back();
    // Only names that end in a letter can run on into a word. IN is refused at the front of
    // "INKEY$" because K follows, while "TO10" still gives TO.
    if (IsLetter(last) && text.size() > keyword.name.size() && IsLetter(text[keyword.name.size()])) continue;
    // The longest match wins whatever the table's order: "VAL$" matches both VAL and VAL$, and
    // VAL$ is kept.
    if (best == nullptr || keyword.name.size() > best->name.size()) best = &keyword;
  }
  return best;
}

// One character as itself: E-mode symbols are two chords.
std::vector<Chord> CharacterChords(char c) {
  // Letters need no shift for lower case, so capitals are the ones that take CAPS SHIFT below.
  if (c >= 'a' && c <= 'z') return {{KeyOf(c)}};
  if (c >= 'A' && c <= 'Z') return {{kCapsShift, KeyOf(c)}};
  if (c >= '0' && c <= '9') return {{KeyOf(c)}};
  if (c == ' ') return {{kSpace}};
  if (c == '\n') return {{kEnter}};
  for (std::size_t i = 0; i < kSymbols.size(); i += 2) {
    if (kSymbols[i] == c) return {{kSymbolShift, KeyOf(kSymbols[i + 1])}};
  }
  for (std::size_t i = 0; i < kExtendedSymbols.size(); i += 2) {
    // The first chord enters E mode and must be released before the second, so these are two
    // presses and not one of three keys.
    if (kExtendedSymbols[i] == c) return {{kCapsShift, kSymbolShift}, {kSymbolShift, KeyOf(kExtendedSymbols[i + 1])}};
  }
  throw TypingError("no key of the 48K types the character '" + std::string(1, c) + "'");
}

std::vector<Chord> KeywordChords(const Keyword& keyword, KeywordEntry entry) {
  if (entry == KeywordEntry::Spelled) {
    // GO TO and GO SUB are spelt as one word, as such ROMs list them.
    std::vector<Chord> chords;
    for (char c : keyword.name) {
      // Only the space in GO TO and GO SUB is dropped. "DEF FN" keeps its own and gives "def fn",
      // and "OPEN #" ends in a space and SYMBOL SHIFT + 3.
      if (c == ' ' && keyword.name.starts_with("GO ")) continue;
      const char typed = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (Chord& chord : CharacterChords(typed)) chords.push_back(std::move(chord));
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
// keyword (the Tokens ROM prints those itself).
struct Piece {
  enum class Kind { Character, Keyword, KeywordSpace } kind;
  char character = 0;
  const Keyword* keyword = nullptr;
};

// Cuts from left to right, and each character of the text ends up in exactly one piece. For "10
// PRINT 2+2" the pieces are 1, 0, a keyword space, PRINT, a keyword space, 2, + and 2.
std::vector<Piece> SplitPieces(std::string_view text) {
  std::vector<Piece> pieces;
  bool quoted = false;
  bool literal = false;        // after REM, to the end of the line
  bool after_keyword = false;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    // A new line ends both states, so an unclosed quote or a REM does not hide the keywords of the
    // next line.
    if (c == '\n') literal = quoted = false;
    if (!quoted && !literal) {
      const Keyword* keyword = KeywordAt(text.substr(at), at > 0 && IsLetter(text[at - 1]));
      if (keyword != nullptr) {
        pieces.push_back({Piece::Kind::Keyword, 0, keyword});
        at += keyword->name.size();
        after_keyword = true;
        literal = keyword->name == "REM";
        // Just one space after REM belongs to the keyword; further ones are part of the remark and
        // are typed as characters.
        if (literal && at < text.size() && text[at] == ' ') {
          pieces.push_back({Piece::Kind::KeywordSpace, ' ', nullptr});
          ++at;
        }
        continue;
      }
      if (c == ' ') {
        const std::size_t next = text.find_first_not_of(' ', at);
        // Looks past the whole run of spaces, so each space of a run before a keyword is marked.
        // The character before next is a space, hence false for after_letter.
        const bool before_keyword = next != std::string_view::npos && KeywordAt(text.substr(next), false) != nullptr;
        if (after_keyword || before_keyword) {
          pieces.push_back({Piece::Kind::KeywordSpace, ' ', nullptr});
          ++at;
          continue;
        }
      }
    }
    // The opening quote turns the keyword search off from the next character on, and the closing
    // one turns it on again. A doubled quote switches twice and leaves the state as it was.
    if (c == '"') quoted = !quoted;
    pieces.push_back({Piece::Kind::Character, c, nullptr});
    // Spaces that follow a keyword do not get here, so after_keyword stays set through a run of
    // them and falls at the first real character.
    after_keyword = false;
    ++at;
  }
  return pieces;
}

std::vector<Chord> PieceChords(const Piece& piece, KeywordEntry entry) {
  switch (piece.kind) {
    case Piece::Kind::Keyword:
      return KeywordChords(*piece.keyword, entry);
    case Piece::Kind::KeywordSpace:
      // No chord at all for a Tokens ROM; for the others the space is typed like any character.
      if (entry == KeywordEntry::Tokens) return {};
      break;
    case Piece::Kind::Character:
      break;
  }
  return CharacterChords(piece.character);
}

constexpr std::uint16_t kCursorVariable = 23643;  // K_CUR: the cursor's address in the edit line
// A byte from here up before the cursor is taken as a token, a lower one as a letter.
constexpr std::uint8_t kFirstToken = 0xA3;

}  // namespace

// For "10 PRINT 2+2" Tokens gives six chords: 1, 0, P, 2, SYMBOL SHIFT + K and 2. Spelled gives
// twelve, with the five letters of print and both spaces.
std::vector<Chord> PlanKeystrokes(std::string_view text, KeywordEntry entry) {
  std::vector<Chord> chords;
  for (const Piece& piece : SplitPieces(text)) {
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
    // The flag is not looked at after the first frame, so keys are down for at least two frames
    // even if the bit was set already. If it never comes, they are released after 25 with no
    // error.
    if (frame > 0 && (spectrum_.Peek(kFlagsVariable) & 0x20) != 0) break;
  }
  spectrum_.keys().ReleaseAll();
  spectrum_.RunFrames(kFramesStillCounted);
}

// Unlike Press, this does not look at FLAGS: the keys stay down for the full count even when the
// ROM has taken them. The last frame runs with the keys up.
void Typist::Hold(const Chord& keys, std::uint64_t frames) {
  spectrum_.keys().Press(keys);
  spectrum_.RunFrames(frames);
  spectrum_.keys().ReleaseAll();
  spectrum_.RunFrame();
}

// Chords are made piece by piece as they are pressed, so when a character throws TypingError the
// pieces before it have already been typed.
void Typist::Type(std::string_view text) {
  for (const Piece& piece : SplitPieces(text)) {
    if (entry_ == KeywordEntry::Detect && piece.kind == Piece::Kind::Keyword) {
      // Only a command has a key that can be tried alone. Any other keyword, met first, settles on
      // Spelled without a trial and is typed below.
      if (piece.keyword->kind != KeywordKind::Command) {
        entry_ = KeywordEntry::Spelled;
      } else {
        // The keyword's key alone: a Tokens ROM puts the token, a Spelled one
        // a letter, which DELETE (CAPS SHIFT + 0) takes back before the
        // spelling.
        Press({KeyOf(piece.keyword->key)});
        // The address is stored low byte first; the shift binds tighter than the or.
        const auto cursor = static_cast<std::uint16_t>(spectrum_.Peek(kCursorVariable) |
                                                       spectrum_.Peek(kCursorVariable + 1) << 8);
        // The cursor stands after what was just put in, so the byte before it tells the ROMs
        // apart. After P for PRINT it is the token 0xF5 on the 48K's own ROM, but the letter p,
        // 0x70, on one that spells.
        const std::uint8_t put = spectrum_.Peek(static_cast<std::uint16_t>(cursor - 1));
        entry_ = put >= kFirstToken ? KeywordEntry::Tokens : KeywordEntry::Spelled;
        if (entry_ == KeywordEntry::Spelled) {
          Press({kCapsShift, KeyOf('0')});
          for (const Chord& chord : KeywordChords(*piece.keyword, entry_)) Press(chord);
        }
        // The keyword is complete on either path, as a token or spelt out, and must not be typed
        // again below.
        continue;
      }
    }
    // Until a keyword has settled it, text such as a line number is typed as for Spelled, and
    // entry_ itself stays at Detect.
    const KeywordEntry entry = entry_ == KeywordEntry::Detect ? KeywordEntry::Spelled : entry_;
    for (const Chord& chord : PieceChords(piece, entry)) Press(chord);
  }
}

}  // namespace nibblewire::spectrum48
