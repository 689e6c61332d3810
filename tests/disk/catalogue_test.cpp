// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the D listing byte for byte: C:\TAPES with four images and a
// subdirectory in both layouts, the field and column rules of single entries,
// the footer and the subdirectory lines as units and in listings (root, other
// drives, a footer cut at 255 characters), which subdirectories are listed,
// and that no mask reaches outside drive C's root.
#include "disk/catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "tests/disk/disk_requests.h"
#include "tests/support/tape_server.h"

namespace nibblewire {
namespace {

using testing::Bytes;
using testing::CountedText;
using testing::Text;
using testing::TapeServer;

// Sends the mask and takes exactly the listing the test expects: a listing
// that is longer stalls the simulated Spectrum, one that is shorter leaves
// part of its script undone, and either fails the test.
std::string List(TapeServer& server, std::string_view mask, std::size_t expected_length) {
  server.spectrum.Send(CountedText(mask));
  server.spectrum.Receive(expected_length);
  return Text(server.Run('D'));
}

// C:\TAPES: four images, the third of them current, and the subdirectory
// UTILS; the listing in each layout, from the first entry to the end bytes.
TEST(ListCatalogue, TapesDirectoryInBothLayouts) {
  // The footer's last line and the subdirectories, the same in both layouts.
  const Bytes tail = {
      0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  // twelve blanks
      0x2E, 0x20, 0x20, 0x20,                                                  // ".", three blanks
      0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,        // eleven blanks
      0x2E, 0x2E, 0x20, 0x20, 0x20,                                            // "..", three blanks
      0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,                          // eight blanks
      0x55, 0x54, 0x49, 0x4C, 0x53, 0x20, 0x20, 0x20,                          // "UTILS", three blanks
      0x0D, 0x80,                                                              // ENTER, end of listing
  };
  struct Case {
    const char* mask;
    Bytes head;  // the entries and the footer
  };
  const Case cases[] = {
      {"",  // the default mask: three columns
       {
           0x20, 0x20, 0x20, 0x41, 0x4C, 0x50, 0x48, 0x41, 0x2E, 0x20, 0x20,  // "   ALPHA. " blank
           0x20, 0x20, 0x20, 0x42, 0x52, 0x41, 0x56, 0x4F, 0x2E, 0x20, 0x20,  // "   BRAVO. " blank
           0x14, 0x01,                                                        // INVERSE 1
           0x20, 0x43, 0x48, 0x41, 0x52, 0x4C, 0x49, 0x45, 0x2E, 0x20,        // " CHARLIE. "
           0x14, 0x00, 0x0D,                                                  // INVERSE 0, ENTER
           0x20, 0x20, 0x20, 0x44, 0x45, 0x4C, 0x54, 0x41, 0x2E, 0x20, 0x20,  // "   DELTA. " blank
           0x0D, 0x0D,                                                        // closing line, ENTER
           0x43, 0x3A, 0x5C, 0x54, 0x41, 0x50, 0x45, 0x53, 0x5C,              // "C:\TAPES\"
           0x2A, 0x2E, 0x54, 0x41, 0x50, 0x0D,                                // "*.TAP", ENTER
       }},
      {"*.*",  // full names
       {
           0x41, 0x4C, 0x50, 0x48, 0x41, 0x2E, 0x54, 0x41, 0x50, 0x06,              // "ALPHA.TAP", PRINT comma
           0x42, 0x52, 0x41, 0x56, 0x4F, 0x2E, 0x54, 0x41, 0x50, 0x06,              // "BRAVO.TAP", PRINT comma
           0x14, 0x01, 0x43, 0x48, 0x41, 0x52, 0x4C, 0x49, 0x45, 0x2E, 0x54, 0x41,  // INVERSE 1, "CHARLIE.TA
           0x50, 0x14, 0x00, 0x06,                                                  // P", INVERSE 0, PRINT comma
           0x44, 0x45, 0x4C, 0x54, 0x41, 0x2E, 0x54, 0x41, 0x50, 0x06,              // "DELTA.TAP", PRINT comma
           0x0D, 0x0D,                                                              // closing line, ENTER
           0x43, 0x3A, 0x5C, 0x54, 0x41, 0x50, 0x45, 0x53, 0x5C,                    // "C:\TAPES\"
           0x2A, 0x2E, 0x2A, 0x0D,                                                  // "*.*", ENTER
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    TapeServer server;
    for (const char* name : {"ALPHA.TAP", "BRAVO.TAP", "CHARLIE.TAP", "DELTA.TAP"}) {
      server.root.WriteFile(std::string("TAPES/") + name, {});
    }
    std::filesystem::create_directories(server.root / "TAPES" / "UTILS");
    server.disk.ChangeDirectory("TAPES");
    server.state.CurrentTape.name = "CHARLIE.TAP";
    Bytes expected = c.head;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(List(server, c.mask, expected.size()), Text(expected));
  }
}

// One entry at a time: the right-aligned field, the column counter and the
// ENTER after the third, the marking on an exact match only, and the
// full-name layout that only "*.*" itself selects.
TEST(FormatCatalogueEntry, FieldColumnAndMarking) {
  struct Case {
    const char* name;
    const char* mask;
    std::int16_t column_before;
    const char* current;
    std::string expected;
    std::int16_t column_after;
  };
  const Case cases[] = {
      {"ALPHA.TAP", "*.TAP", 0, "", "   ALPHA.  ", 1},      // first of the line: field and a blank
      {"ALPHA.TAP", "*.TAP", 1, "", "   ALPHA.  ", 2},
      {"ALPHA.TAP", "*.TAP", 2, "", "   ALPHA. \r", 0},     // third: ENTER for the blank
      {"ABCDEFGH.TAP", "*.TAP", 0, "", "ABCDEFGH.  ", 1},   // 8 characters fill the field
      {"README", "*", 0, "", "  README.  ", 1},             // no extension: the whole name
      {"A.B.C", "*.*X", 0, "", "       A.  ", 1},           // the base stops at the first dot
      {"CHARLIE.TAP", "*.TAP", 2, "CHARLIE.TAP", "\x14\x01 CHARLIE. \x14" + std::string(1, '\0') + "\r", 0},
      {"CHARLIE.TAP", "*.TAP", 0, "charlie.tap", " CHARLIE.  ", 1},           // case counts
      {"CHARLIE.TAP", "*.TAP", 0, "C:\\TAPES\\CHARLIE.TAP", " CHARLIE.  ", 1},  // a path marks nothing
      {"CHARLIE.TAP", "*.TAP", 0, "CHARLIE", " CHARLIE.  ", 1},               // the whole name counts
      {"ALPHA.TAP", "*.*", 0, "", "ALPHA.TAP\x06", 1},      // full name, PRINT comma
      {"ALPHA.TAP", "*.*", 1, "", "ALPHA.TAP\x06", 1},      // never an ENTER
      {"GAME.Z80", "*.*", 1, "GAME.Z80", "\x14\x01GAME.Z80\x14" + std::string(1, '\0') + "\x06", 1},
      {"ALPHA.TAP", "*.* ", 0, "", "   ALPHA.  ", 1},     // a blank after: three columns
      {"ALPHA.TAP", " *.*", 0, "", "   ALPHA.  ", 1},     // a blank before: three columns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " under " + c.mask);
    std::int16_t column = c.column_before;
    EXPECT_EQ(FormatCatalogueEntry(c.name, c.mask, column, c.current), c.expected);
    EXPECT_EQ(column, c.column_after);
  }
}

TEST(ListCatalogue, NoFilesFoundOpensTheFooterEvenAfterAListingThatFoundSome) {
  TapeServer server;
  server.root.WriteFile("GAME.TAP", {});
  const std::string first = "    GAME.  \r\rC:\\\\*.TAP\r         TEMP   \r\x80";
  ASSERT_EQ(List(server, "", first.size()), first);
  server.Erase("GAME");

  // At the root: no dot entries, only the scratch directory.
  const std::string expected =
      "NO FILES FOUND\r"    // closing line
      "\r"                  // ENTER
      "C:\\\\*.TAP\r"       // the root: C, ':', two backslashes, the mask
      "         TEMP   "    // the scratch directory, right-aligned in 13 columns
      "\r\x80";             // ENTER, end of listing
  EXPECT_EQ(List(server, "", expected.size()), expected);
}

// Trees and their listings at the root: three files put three ENTERs in a
// row; a mask with a relative path lists that directory's files while the
// subdirectories come from the current one; and a search for directories,
// which returns the plain files too (32, and 33 when read-only), lists only
// entries with attribute 16 exactly, a directory the server may not write
// among them.
TEST(ListCatalogue, TreesAndTheirListings) {
  struct Case {
    const char* name;
    std::vector<const char*> files, directories, read_only;
    const char* mask;
    std::string expected;
  };
  const Case cases[] = {
      {"three files",
       {"A.TAP", "B.TAP", "C.TAP"}, {}, {}, "",
       "       A.  "
       "       B.  "
       "       C. \r"           // third of the line
       "\r\rC:\\\\*.TAP\r"      // closing line and ENTER: three ENTERs in a row
       "         TEMP   "
       "\r\x80"},
      {"a mask with a relative path",
       {"GAMES/JETPAC.TAP", "GAMES/README", "ROOT.TAP"}, {"GAMES/INNER"}, {}, "games\\*.tap",
       "  JETPAC.  "
       "\r\rC:\\\\GAMES\\*.TAP\r"  // sent in lower case, shown upper-cased
       "        GAMES   "
       "         TEMP   "
       "\r\x80"},
      {"subdirectories with attribute 16 alone",
       {"PLAIN.DAT", "READONLY.DAT"}, {"ABCDEFGH.IJK", "LOCKED"}, {"READONLY.DAT", "LOCKED"}, "",
       "NO FILES FOUND\r\rC:\\\\*.TAP\r"
       " ABCDEFGH.IJK   "  // 12 characters: one blank in front
       "       LOCKED   "  // owner-write clear: still 16
       "         TEMP   "
       "\r\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapeServer server;
    for (const char* file : c.files) server.root.WriteFile(file, {});
    for (const char* directory : c.directories) std::filesystem::create_directories(server.root / directory);
    for (const char* entry : c.read_only) {
      const bool directory = std::filesystem::is_directory(server.root / entry);
      ASSERT_EQ(::chmod((server.root / entry).c_str(), directory ? 0555 : 0444), 0);
    }
    EXPECT_EQ(List(server, c.mask, c.expected.size()), c.expected);
  }
}

// TZX images are listed where the mask selects them, the current one in
// inverse as any image is.
TEST(ListCatalogue, TzxImagesUnderTheirMasksTheCurrentOneInInverse) {
  TapeServer server;
  for (const char* name : {"A.TAP", "B.TZX", "C.TZX"}) server.root.WriteFile(name, {});
  server.Open("c.tzx");
  const std::string inverse_off("\x14\x00", 2);
  struct Case {
    const char* mask;
    std::string listing;
  };
  const Case cases[] = {
      {"*.TZX", "       B.  \x14\x01       C. " + inverse_off + " \r\rC:\\\\*.TZX\r         TEMP   \r\x80"},
      {"*.T*", "       A.         B.  \x14\x01       C. " + inverse_off + "\r\r\rC:\\\\*.T*\r         TEMP   \r\x80"},
      {"*.TAP", "       A.  \r\rC:\\\\*.TAP\r         TEMP   \r\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(List(server, c.mask, c.listing.size()), c.listing);
  }
}

// The footer alone: the closing line, the directory line from the drive
// number and the directory the platform reports, and the mask.
TEST(FormatCatalogueFooter, ClosingLineAndDirectoryLine) {
  struct Case {
    const char* name;
    bool any_files;
    std::int16_t drive;
    std::optional<std::string> directory;
    const char* mask;
    std::string expected;
  };
  const Case cases[] = {
      {"files found, in a subdirectory", true, 3, "TAPES", "*.TAP", "\r\rC:\\TAPES\\*.TAP\r"},
      {"none found", false, 3, "TAPES", "*.TAP", "NO FILES FOUND\r\rC:\\TAPES\\*.TAP\r"},
      {"the root: two backslashes", true, 3, "", "*.*", "\r\rC:\\\\*.*\r"},
      {"deeper", true, 3, "A\\B", "X*", "\r\rC:\\A\\B\\X*\r"},
      {"drive 0 is the platform's current drive C", true, 0, "TAPES", "*.TAP", "\r\rC:\\TAPES\\*.TAP\r"},
      {"a drive that does not exist reads like an empty root", true, 4, std::nullopt, "*.TAP",
       "\r\rD:\\\\*.TAP\r"},
      {"drive 1 is A", false, 1, std::nullopt, "", "NO FILES FOUND\r\rA:\\\\\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatCatalogueFooter(c.any_files, c.drive, c.directory, c.mask), c.expected);
  }
}

// A mask that starts with a drive ("C:*.TAP") lists that drive's current
// directory, as the DOS search does; a drive that does not exist lists none.
// The footer shows the mask as it was sent.
TEST(ListCatalogue, DriveRelativeMaskListsThatDrivesCurrentDirectory) {
  struct Case {
    const char* mask;
    std::string expected;
  };
  const Case cases[] = {
      {"C:*.TAP", "  JETPAC.  \r\rC:\\GAMES\\C:*.TAP\r\r\x80"},
      {"c:jet*.*", "  JETPAC.  \r\rC:\\GAMES\\C:JET*.*\r\r\x80"},
      {"A:*.TAP", "NO FILES FOUND\r\rC:\\GAMES\\A:*.TAP\r\r\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    TapeServer server;
    server.root.WriteFile("GAMES/JETPAC.TAP", {});
    server.root.WriteFile("ROOT.TAP", {});
    server.disk.ChangeDirectory("GAMES");
    // Between the footer and the end come the dot entries of GAMES.
    const std::string dots = std::string(12, ' ') + ".   " + std::string(11, ' ') + "..   ";
    std::string expected = c.expected;
    expected.insert(expected.size() - 2, dots);
    EXPECT_EQ(List(server, c.mask, expected.size()), expected);
  }
}

// Subdirectory lines end their name in column 13, then three blanks; a name
// of 13 characters or more gets no blank in front.
TEST(FormatSubdirectoryEntry, NameEndsInColumn13ThenThreeBlanks) {
  const std::pair<const char*, const char*> cases[] = {
      {".", "            .   "},
      {"..", "           ..   "},
      {"UTILS", "        UTILS   "},
      {"ABCDEFGH.IJK", " ABCDEFGH.IJK   "},
      {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM   "},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP   "},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(FormatSubdirectoryEntry(name), expected) << name;
}

// The directory line names CurrentDrive's directory: 0 is the platform's
// current drive C; a drive that does not exist shows its letter, ':' and '\'
// alone, while the files still come from the platform's directory.
TEST(ListCatalogue, FooterShowsTheDirectoryOfCurrentDrive) {
  struct Case {
    std::int16_t drive;
    std::string directory_line;
  };
  const Case cases[] = {
      {3, "C:\\TAPES\\*.TAP\r"},
      {0, "C:\\TAPES\\*.TAP\r"},
      {4, "D:\\\\*.TAP\r"},
      {1, "A:\\\\*.TAP\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    TapeServer server;
    server.root.WriteFile("TAPES/GAME.TAP", {});
    server.disk.ChangeDirectory("TAPES");
    server.state.CurrentDrive = c.drive;
    const std::string expected = "    GAME.  \r\r" + c.directory_line +
                                 "            .   "
                                 "           ..   "
                                 "\r\x80";
    EXPECT_EQ(List(server, "", expected.size()), expected);
    EXPECT_EQ(server.state.CurrentDrive, c.drive);
  }
}

TEST(ListCatalogue, FooterIsCutAt255CharactersAndLosesItsEnter) {
  TapeServer server;
  const std::string mask(250, 'M');
  // 14 + ENTER + ENTER + "C:\" + "\" = 20 characters before the mask: 235
  // of its 250 characters fit.
  const std::string expected =
      "NO FILES FOUND\r\rC:\\\\" + std::string(235, 'M') + "         TEMP   \r\x80";
  EXPECT_EQ(List(server, mask, expected.size()), expected);
}

// Masks of any bytes end in the listing's end bytes and show nothing from
// outside the root: the parent of the root holds OUTSIDE.TAP.
TEST(ListCatalogue, NoMaskReachesOutsideTheRoot) {
  const std::string masks[] = {
      "..\\*.*",      "..\\..\\*.TAP", "\\..\\*.*", "/../*.TAP",  "C:..\\*.*", "C:\\..\\*.*",
      "../*.*",       "*.TAP\\..\\..\\*.*", std::string("*.*\0..\\*.*", 10), "\x01\x02*\x7F\xFF",
      std::string(255, '?'), std::string(255, '.'), "D:*.*", "\\\\*.*",
  };
  for (const std::string& mask : masks) {
    SCOPED_TRACE(mask);
    TapeServer server;
    testing::TempRoot& root = server.root;
    {
      std::ofstream(root.path().parent_path() / "OUTSIDE.TAP").put('x');
    }
    server.spectrum.Send(CountedText(mask));
    server.spectrum.Receive(1024);  // more than any of these listings holds
    ListCatalogue(server.state);
    const std::string listing = Text(server.spectrum.TakeReceived());
    ASSERT_GE(listing.size(), 2u);
    EXPECT_EQ(listing.substr(listing.size() - 2), "\r\x80");
    EXPECT_EQ(listing.find("OUTSIDE"), std::string::npos);
  }
}

}  // namespace
}  // namespace nibblewire
