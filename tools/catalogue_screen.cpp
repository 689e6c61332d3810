// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/catalogue_screen.h"

#include <cstdio>

namespace nibblewire::client {
namespace {

// Turns the bytes of a catalogue listing into text. RenderListing walks them once and drives a
// Printer, which holds the column, the inverse state and the lines so far. FormatScreen then
// spells those lines out through Glyph, with inverse video as escape sequences or as a row of
// marks. FormatHex goes round all this and dumps the raw bytes.
constexpr std::uint8_t kPrintComma = 0x06;
constexpr std::uint8_t kEnter = 0x0D;
constexpr std::uint8_t kInverse = 0x14;
constexpr std::uint8_t kEnd = 0x80;
constexpr int kHalfLine = kScreenColumns / 2;

// Control codes that take parameters: INK, PAPER, FLASH, BRIGHT, INVERSE and
// OVER one, AT and TAB two.
int ParameterCount(std::uint8_t code) {
  if (code >= 0x10 && code <= 0x15) return 1;
  if (code == 0x16 || code == 0x17) return 2;
  return 0;
}

// The block graphics 0x80-0x8F: bit 0 top right, bit 1 top left, bit 2
// bottom right, bit 3 bottom left.
constexpr const char* kBlockGraphics[16] = {" ", "▝", "▘", "▀", "▗", "▐", "▚", "▜",
                                            "▖", "▞", "▌", "▛", "▄", "▟", "▙", "█"};

// Each code gives one glyph, but up to three bytes of UTF-8, so columns are counted in codes and
// not in the length of the text.
std::string Glyph(std::uint8_t code) {
  if (code == 0x5E) return "↑";
  if (code == 0x60) return "£";
  if (code == 0x7F) return "©";
  if (code >= 0x20 && code < 0x80) return std::string(1, static_cast<char>(code));
  if (code >= 0x80 && code < 0x90) return kBlockGraphics[code - 0x80];
  return "?";  // user-defined graphics and keyword tokens
}

class Printer {
 public:
  void Print(std::uint8_t code) {
    if (column_ == kScreenColumns) NewLine();
    lines_.back().characters.push_back(code);
    lines_.back().inverse.push_back(inverse_);
    ++column_;
  }
  void Enter() { NewLine(); }
  // From column 5 this prints 11 spaces, in the current inverse state, to reach 16; from column 16
  // or beyond it starts a new line.
  void Comma() {
    if (column_ < kHalfLine) {
      while (column_ < kHalfLine) Print(' ');
    } else {
      NewLine();
    }
  }
  void SetInverse(bool on) { inverse_ = on; }
  std::vector<ScreenLine> Finish() {
    // Drops the line that a final ENTER opened. Empty lines further up stay.
    if (lines_.back().characters.empty()) lines_.pop_back();
    return std::move(lines_);
  }

 private:
  void NewLine() {
    lines_.emplace_back();
    column_ = 0;
  }
  std::vector<ScreenLine> lines_{1};
  int column_ = 0;
  bool inverse_ = false;
};

}  // namespace

std::string ScreenLine::Text() const {
  std::string text;
  for (std::uint8_t code : characters) text += Glyph(code);
  return text;
}

std::vector<ScreenLine> RenderListing(std::span<const std::uint8_t> listing) {
  Printer printer;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const std::uint8_t code = listing[i];
    // 0x80 is also the blank block graphic, so it ends the listing only straight after an ENTER;
    // elsewhere it is printed.
    if (code == kEnd && i > 0 && listing[i - 1] == kEnter) break;
    if (code == kEnter) {
      printer.Enter();
    } else if (code == kPrintComma) {
      printer.Comma();
    } else if (code == kInverse) {
      if (i + 1 < listing.size()) printer.SetInverse(listing[i + 1] != 0);
      ++i;
    } else if (code < 0x20) {
      // Steps over the parameter bytes, which could otherwise pass for characters or an ENTER.
      i += static_cast<std::size_t>(ParameterCount(code));  // colours and positions are not shown
    } else {
      printer.Print(code);
    }
  }
  return printer.Finish();
}

std::string FormatScreen(const std::vector<ScreenLine>& lines, InverseStyle style) {
  std::string out;
  for (const ScreenLine& line : lines) {
    bool any_inverse = false;
    bool on = false;
    for (std::size_t column = 0; column < line.characters.size(); ++column) {
      const bool inverse = line.inverse[column];
      any_inverse = any_inverse || inverse;
      if (style == InverseStyle::Ansi && inverse != on) {
        out += inverse ? "\x1b[7m" : "\x1b[27m";
        on = inverse;
      }
      out += Glyph(line.characters[column]);
    }
    // Inverse video must not run on past the line, and the next line starts with it off again.
    if (on) out += "\x1b[27m";
    out += '\n';
    if (style == InverseStyle::Marks && any_inverse) {
      std::string marks;
      for (bool inverse : line.inverse) marks += inverse ? '^' : ' ';
      // Trailing spaces go: inverse columns 2 and 3 of ten leave two spaces and "^^".
      marks.erase(marks.find_last_not_of(' ') + 1);
      out += marks + '\n';
    }
  }
  return out;
}

std::string FormatHex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    out += hex;
    out += (i % 16 == 15 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
  return out;
}

}  // namespace nibblewire::client
