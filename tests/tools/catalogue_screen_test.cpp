// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue as the Spectrum's 32-column screen shows it: the three-column
// and the full-name layouts of a listing, INVERSE as reverse video or as
// marks, the ROM's deferred wrap at the end of a full line, and the end byte.
#include "tools/catalogue_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nibblewire::client {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
Bytes Blanks(std::size_t count) { return Bytes(count, 0x20); }

std::vector<std::string> Texts(const std::vector<ScreenLine>& lines) {
  std::vector<std::string> texts;
  for (const ScreenLine& line : lines) texts.push_back(line.Text());
  return texts;
}
std::string InverseColumns(const ScreenLine& line) {
  std::string marks;
  for (bool inverse : line.inverse) marks += inverse ? '^' : '.';
  return marks;
}

// C:\TAPES holds ALPHA, BRAVO, CHARLIE (current) and DELTA.TAP and the
// subdirectory UTILS; the mask is empty, so *.TAP and three columns.
const Bytes kThreeColumnListing = Join({
    {0x20, 0x20, 0x20, 0x41, 0x4C, 0x50, 0x48, 0x41, 0x2E, 0x20, 0x20},              // "   ALPHA.  "
    {0x20, 0x20, 0x20, 0x42, 0x52, 0x41, 0x56, 0x4F, 0x2E, 0x20, 0x20},              // "   BRAVO.  "
    {0x14, 0x01, 0x20, 0x43, 0x48, 0x41, 0x52, 0x4C, 0x49, 0x45, 0x2E, 0x20, 0x14,  // INVERSE 1 " CHARLIE. "
     0x00, 0x0D},                                                                    // INVERSE 0, ENTER
    {0x20, 0x20, 0x20, 0x44, 0x45, 0x4C, 0x54, 0x41, 0x2E, 0x20, 0x20},              // "   DELTA.  "
    {0x0D, 0x0D, 0x43, 0x3A, 0x5C, 0x54, 0x41, 0x50, 0x45, 0x53, 0x5C, 0x2A, 0x2E,  // ENTER ENTER "C:\TAPES\*.
     0x54, 0x41, 0x50, 0x0D},                                                        // TAP" ENTER
    Blanks(12), {0x2E, 0x20, 0x20, 0x20},                                            // "."
    Blanks(11), {0x2E, 0x2E, 0x20, 0x20, 0x20},                                      // ".."
    Blanks(8), {0x55, 0x54, 0x49, 0x4C, 0x53, 0x20, 0x20, 0x20},                     // "UTILS"
    {0x0D, 0x80},                                                                    // the end
});

TEST(RenderListing, ThreeColumnsFillALineOfThirtyTwoThenTheFooterAndSubdirectories) {
  const std::vector<ScreenLine> lines = RenderListing(kThreeColumnListing);
  // Four names make one line of three and one of one: 11 + 11 + 10 columns
  // and ENTER. The footer's first ENTER ends DELTA's line, its second leaves
  // a blank line; the subdirectories stand two to a line, 16 columns each.
  EXPECT_THAT(Texts(lines), ElementsAre("   ALPHA.     BRAVO.   CHARLIE. ",
                                        "   DELTA.  ",
                                        "",
                                        "C:\\TAPES\\*.TAP",
                                        "            .              ..   ",
                                        "        UTILS   "));
  EXPECT_EQ(lines[0].characters.size(), 32u);
  EXPECT_EQ(InverseColumns(lines[0]), "......................^^^^^^^^^^");
  EXPECT_EQ(InverseColumns(lines[1]), "...........");
}

TEST(RenderListing, FullNamesStandTwoToALineThroughThePrintComma) {
  const Bytes listing = Join({
      {0x41, 0x4C, 0x50, 0x48, 0x41, 0x2E, 0x54, 0x41, 0x50, 0x06},                    // ALPHA.TAP ,
      {0x42, 0x52, 0x41, 0x56, 0x4F, 0x2E, 0x54, 0x41, 0x50, 0x06},                    // BRAVO.TAP ,
      {0x14, 0x01, 0x43, 0x48, 0x41, 0x52, 0x4C, 0x49, 0x45, 0x2E, 0x54, 0x41, 0x50,  // INVERSE 1 CHARLIE.TAP
       0x14, 0x00, 0x06},                                                              // INVERSE 0 ,
      {0x44, 0x45, 0x4C, 0x54, 0x41, 0x2E, 0x54, 0x41, 0x50, 0x06},                    // DELTA.TAP ,
      {0x0D, 0x0D, 0x43, 0x3A, 0x5C, 0x5C, 0x2A, 0x2E, 0x2A, 0x0D},                    // ENTER ENTER C:\\*.* ENTER
      {0x0D, 0x80},
  });
  const std::vector<ScreenLine> lines = RenderListing(listing);
  // The comma after a name in the second half moves to the next line, so the
  // footer's first ENTER ends the empty line that follows; with no
  // subdirectory the end's ENTER leaves one more blank line.
  EXPECT_THAT(Texts(lines), ElementsAre("ALPHA.TAP       BRAVO.TAP",
                                        "CHARLIE.TAP     DELTA.TAP",
                                        "",
                                        "",
                                        "C:\\\\*.*",
                                        ""));
  EXPECT_EQ(InverseColumns(lines[1]).substr(0, 16), "^^^^^^^^^^^.....");
}

TEST(RenderListing, AFullLineWrapsOnlyWhenAnotherCharacterComes) {
  const Bytes full_line = Join({Bytes(32, 'A'), {0x0D}, Bytes(33, 'B'), {0x0D, 0x80}});
  EXPECT_THAT(Texts(RenderListing(full_line)),
              ElementsAre(std::string(32, 'A'), std::string(32, 'B'), "B"));
}

TEST(RenderListing, StopsAtTheEndByteAndShowsTheSpectrumsOwnGlyphs) {
  // 0x60 is the pound sign and 0x7F the copyright sign; a lone 0x80 inside a
  // line is the empty block graphic, not the end.
  const Bytes listing = {0x60, 0x7F, 0x80, 0x8F, 0x0D, 0x80, 0x41, 0x42};
  EXPECT_THAT(Texts(RenderListing(listing)), ElementsAre("£© █"));
}

TEST(FormatScreen, ShowsInverseAsReverseVideoOrAsMarksBelowTheLine) {
  const Bytes listing = {0x41, 0x14, 0x01, 0x42, 0x43, 0x14, 0x00, 0x44, 0x0D, 0x45, 0x0D, 0x80};
  const std::vector<ScreenLine> lines = RenderListing(listing);
  EXPECT_EQ(FormatScreen(lines, InverseStyle::Ansi), "A\x1b[7mBC\x1b[27mD\nE\n");
  EXPECT_EQ(FormatScreen(lines, InverseStyle::Marks), "ABCD\n ^^\nE\n");
}

TEST(FormatHex, SixteenBytesALine) {
  Bytes bytes(17);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 16);
  EXPECT_EQ(FormatHex(bytes), "00 10 20 30 40 50 60 70 80 90 A0 B0 C0 D0 E0 F0\n00\n");
}

}  // namespace
}  // namespace nibblewire::client
