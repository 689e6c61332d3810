// SPDX-License-Identifier: GPL-3.0-or-later
// Proves how DOS paths split (drive, separators, byte 0, length cut) and how
// '.' and '..' fold as text, never above the root.
#include "dos/dos_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nibblewire {
namespace {

using ::testing::ElementsAreArray;

TEST(SplitDosPath, DriveSeparatorsEndAndCut) {
  struct Case {
    // A std::string rather than a C string, so that a case can hold a byte 0 with text behind it;
    // that case passes its length, since the literal alone would end at the 0.
    std::string text;
    std::optional<char> drive;
    bool absolute;
    std::vector<std::string> components;
    bool ends_with_separator;
  };
  // A '.' stays a component here, since folding is left to FoldDots. In the last case 77 letters,
  // the separator and 'B' make 79 characters, so "CD" is lost.
  const Case cases[] = {
      {"c:\\temp\\unknown", 'C', true, {"temp", "unknown"}, false},
      {"c:.\\", 'C', false, {"."}, true},
      {"d:", 'D', false, {}, false},
      {"a/b\\\\c", std::nullopt, false, {"a", "b", "c"}, false},  // both separators, empty parts dropped
      {"/x", std::nullopt, true, {"x"}, false},
      {std::string("GAME\0\\..\\..\\X", 12), std::nullopt, false, {"GAME"}, false},  // byte 0 ends it
      {std::string(77, 'A') + "\\BCD", std::nullopt, false, {std::string(77, 'A'), "B"}, false},  // 79 kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DosPath path = SplitDosPath(c.text, kFilePathLength);
    EXPECT_EQ(path.drive, c.drive);
    EXPECT_EQ(path.absolute, c.absolute);
    EXPECT_THAT(path.components, ElementsAreArray(c.components));
    EXPECT_EQ(path.ends_with_separator, c.ends_with_separator);
  }
}

TEST(FoldDots, FoldsAsTextAndNeverAboveTheRoot) {
  struct Case {
    std::size_t start_depth;
    std::vector<std::string> components;
    bool resolves;
    // Levels of the starting directory that remain, with names entered below them. From depth 2,
    // ". A .. .." loses A to the first '..' and one starting level to the second: 1 is kept, with
    // no names.
    std::size_t kept_levels;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {2, {"..", "..", "X"}, true, 0, {"X"}},
      {0, {"A", "..", "B", "."}, true, 0, {"B"}},  // A need not exist
      {2, {".", "A", "..", ".."}, true, 1, {}},
      {1, {"..", ".."}, false, 0, {}},
      {0, {"A", "..", ".."}, false, 0, {}},
      {0, {".."}, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.components) + " from depth " + std::to_string(c.start_depth));
    const auto folded = FoldDots(c.start_depth, c.components);
    // ASSERT, not EXPECT: a mismatch ends the test before an empty result could be dereferenced.
    ASSERT_EQ(folded.has_value(), c.resolves);
    // For a path that climbs above the root, kept_levels and names in its row are not compared.
    if (!folded) continue;
    EXPECT_EQ(folded->kept_levels, c.kept_levels);
    EXPECT_THAT(folded->names, ElementsAreArray(c.names));
  }
}

}  // namespace
}  // namespace nibblewire
