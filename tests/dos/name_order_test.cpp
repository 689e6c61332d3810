// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the byte order of a folder's names against a plain sort of the same
// strings: small folders sorted in one piece, and folders big enough to be
// spread into buckets first, with long shared prefixes, names that begin
// other names, bytes above 127 and the host's text left with gaps where
// hidden names were dropped; each entry keeps its kind and link.
#include "dos/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace nibblewire {
namespace {

// Sorts names given in a shuffled order, each with its kind and link drawn
// from its place in byte order, and checks the result entry by entry.
void ExpectSortedLikeStrings(const std::set<std::string>& names, std::mt19937& random) {
  std::vector<std::string> shuffled(names.begin(), names.end());
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  const std::vector<std::string> ordered(names.begin(), names.end());
  auto rank = [&](const std::string& name) {
    return static_cast<std::size_t>(std::lower_bound(ordered.begin(), ordered.end(), name) - ordered.begin());
  };
  HostDirectoryEntries listed;
  for (const std::string& name : shuffled) {
    const std::size_t place = rank(name);
    listed.Add(name, static_cast<HostKind>(place % 3), place % 5 == 0);
    listed.names += "#";  // a gap, as a dropped name leaves
  }
  const HostDirectoryEntries sorted = SortedByName(std::move(listed));
  ASSERT_EQ(sorted.entries.size(), ordered.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const HostDirectoryEntry& entry = sorted.entries[i];
    ASSERT_EQ(sorted.NameOf(entry), ordered[i]) << "place " << i;
    EXPECT_EQ(entry.name_offset, at);  // side by side in that order
    EXPECT_EQ(entry.kind, static_cast<HostKind>(i % 3));
    EXPECT_EQ(entry.link, i % 5 == 0);
    at += entry.name_length;
  }
  EXPECT_EQ(sorted.names.size(), at);
}

TEST(SortedByName, GivesTheByteOrderOfSmallAndBigFolders) {
  std::mt19937 random(7);
  const std::vector<std::string> pieces = {
      "ZX Spectrum - Game ", "zx", "Z", "Manic Miner ", "MANIC", "a", "\xC3\xA9", "\xFF", " ", "~1", ".tap", "0"};
  for (const std::size_t count : {1u, 2u, 300u, 5000u, 40000u}) {
    SCOPED_TRACE(count);
    std::set<std::string> names;
    while (names.size() < count) {
      std::string name;
      for (int parts = 1 + static_cast<int>(random() % 4); parts > 0; --parts) name += pieces[random() % pieces.size()];
      if (random() % 2 == 0) name += std::to_string(random() % 100000);
      names.insert(name);
    }
    ExpectSortedLikeStrings(names, random);
  }
}

TEST(SortedByName, SpreadsFoldersWhoseNamesShareLongPrefixesOrBeginEachOther) {
  std::mt19937 random(11);
  std::set<std::string> same_prefix;  // 30 bytes shared, then one byte apart at a time
  for (int i = 0; i < 30000; ++i) same_prefix.insert("ZX Spectrum - Games Collection " + std::to_string(i) + ".tap");
  ExpectSortedLikeStrings(same_prefix, random);

  std::set<std::string> nested;  // every length of a long name, and many names past each
  const std::string long_name(200, 'x');
  for (std::size_t length = 1; length <= long_name.size(); ++length) {
    for (int i = 0; i < 40; ++i) {
      nested.insert(long_name.substr(0, length) + static_cast<char>('a' + i % 26) + std::to_string(i));
    }
    nested.insert(long_name.substr(0, length));
  }
  ExpectSortedLikeStrings(nested, random);
}

TEST(OrderByName, GivesThePlacesOfDosNamesInByteOrder) {
  std::vector<std::string> few = {"MANICM~2.TAP",  "MANICM~1.TAP", "MANIC",      "MANICM~1", "A",
                                  "\xE9T\xE9.TAP", "MANICM~1.TA",  "MANIC~10.T", "B.Z80",    "MANICM~1.TAQ"};
  std::mt19937 random(5);
  std::set<std::string> many;  // enough for the sort by bytes, many sharing their first eight
  const std::string letters = "AM~1.\xE9";
  while (many.size() < 5000) {
    std::string name = random() % 2 == 0 ? "MANICM~1" : "";
    while (name.size() < 1 + random() % 12) name += letters[random() % letters.size()];
    many.insert(name);
  }
  for (std::vector<std::string> names : {few, std::vector<std::string>(many.begin(), many.end())}) {
    std::shuffle(names.begin(), names.end(), random);
    std::vector<ShortDosName> short_names(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      short_names[i].length = static_cast<std::uint8_t>(names[i].size());
      std::copy(names[i].begin(), names[i].end(), short_names[i].text.begin());
    }
    std::vector<std::string> ordered;
    for (const std::uint32_t place : OrderByName(short_names)) ordered.push_back(names[place]);
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ordered, expected);
  }
}

}  // namespace
}  // namespace nibblewire
