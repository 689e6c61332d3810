// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the DOS names of host entries: valid 8.3 names upper-cased, aliases
// for long names, blanks, several dots, refused characters and names that
// clash in case only, given deterministically; and the form in which a sent
// name is looked up and created.
#include "dos/dos_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace nibblewire {
namespace {

using ::testing::ElementsAreArray;

TEST(AssignDosNames, KeepsValidNamesAndAliasesTheRest) {
  struct Case {
    const char* what;
    std::vector<std::string> host_names;  // ascending byte order, as a directory gives them
    std::vector<std::string> dos_names;
  };
  const Case cases[] = {
      {"long names and blanks",
       {"GAME.TAP", "Manic Miner (1983).tap", "manic miner 2.tap", "readme"},
       {"GAME.TAP", "MANICM~1.TAP", "MANICM~2.TAP", "README"}},
      {"case-only clash: the upper-case one keeps the name",
       {"GAME.TAP", "Game.tap", "game.tap"},
       {"GAME.TAP", "GAME~1.TAP", "GAME~2.TAP"}},
      {"case-only clash, none upper-case: the first in byte order keeps it",
       {"Game.tap", "game.tap"},
       {"GAME.TAP", "GAME~1.TAP"}},
      {"several dots: all but the last dropped",
       {"a.b.tap", "archive.tar.gz"},
       {"AB~1.TAP", "ARCHIV~1.GZ"}},
      {"refused characters dropped, long extension cut",
       {"file+1.tap", "notes.text"},
       {"FILE1~1.TAP", "NOTES~1.TEX"}},
      {"nothing left of the base, an empty extension",
       {" .tap", "+++", "GAME."},
       {"_~1.TAP", "_~1", "GAME~1"}},
      {"an alias does not take a name a host entry has",
       {"MANICM~1.TAP", "Manic Miner.tap"},
       {"MANICM~1.TAP", "MANICM~2.TAP"}},
      {"a valid name with bytes 128-255 keeps them",
       {"Caf\xC3\xA9.tap"},
       {"CAF\xC3\xA9.TAP"}},
      {"bytes 128-255 are '_' in an alias, one for each byte",
       {"\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9.tap", "caf\xC3\xA9 au lait.t\xC3\xA0p"},
       {"__N__C~1.TAP", "CAF__A~1.T__"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(AssignDosNames(c.host_names), ElementsAreArray(c.dos_names));
  }
}

TEST(AssignDosNames, BaseGivesWayWhenTheNumberGrows) {
  const std::vector<std::string> host_names = {
      "longname0.tap", "longname1.tap", "longname10.tap", "longname2.tap", "longname3.tap", "longname4.tap",
      "longname5.tap", "longname6.tap", "longname7.tap",  "longname8.tap", "longname9.tap"};
  EXPECT_THAT(AssignDosNames(host_names),
              ElementsAreArray({"LONGNA~1.TAP", "LONGNA~2.TAP", "LONGNA~3.TAP", "LONGNA~4.TAP", "LONGNA~5.TAP",
                                "LONGNA~6.TAP", "LONGNA~7.TAP", "LONGNA~8.TAP", "LONGNA~9.TAP", "LONGN~10.TAP",
                                "LONGN~11.TAP"}));
}

// The assignment before it was made linear: each name tries ~1, ~2, ...
// against every name taken so far. The rule itself, kept as the reference.
std::vector<std::string> AssignDosNamesOneByOne(const std::vector<std::string>& host_names) {
  std::vector<std::string> dos_names(host_names.size());
  std::set<std::string> taken;
  std::map<std::string, std::size_t> keepers;
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    const std::string upper = UpperCaseAscii(host_names[i]);
    if (!IsValidDosName(upper)) continue;
    auto [keeper, inserted] = keepers.try_emplace(upper, i);
    if (!inserted && upper == host_names[i]) keeper->second = i;
  }
  for (const auto& [name, index] : keepers) {
    dos_names[index] = name;
    taken.insert(name);
  }
  auto alias_characters = [](std::string_view text) {
    std::string kept;
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        kept += '_';
      } else if (IsDosNameCharacter(static_cast<unsigned char>(c))) {
        kept += c;
      }
    }
    return kept;
  };
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (!dos_names[i].empty()) continue;
    const std::string upper = UpperCaseAscii(host_names[i]);
    const std::size_t dot = upper.rfind('.');
    std::string base = alias_characters(upper.substr(0, dot));
    const std::string extension = dot == std::string::npos ? "" : alias_characters(upper.substr(dot + 1)).substr(0, 3);
    if (base.empty()) base = "_";
    for (unsigned number = 1;; ++number) {
      const std::string tail = "~" + std::to_string(number);
      std::string alias = base.substr(0, std::min<std::size_t>({base.size(), 6, 8 - std::min<std::size_t>(8, tail.size())})) + tail;
      if (!extension.empty()) alias += "." + extension;
      if (taken.insert(alias).second) {
        dos_names[i] = alias;
        break;
      }
    }
  }
  return dos_names;
}

// Directories whose aliases run into each other: groups that share six
// characters, five once the number has two digits, four with three, names
// that hold the aliases other names would take, case clashes, short bases
// and names with nothing left. Drawn at random from a small alphabet so that
// the groups overlap, with a fixed seed.
TEST(AssignDosNames, GivesTheAliasesOfTheOneByOneRule) {
  std::mt19937 random(12);
  const std::vector<std::string> pieces = {"manicm", "MANICM", "manic", "man", "m", "MANICM~1", "MANIC~12", "jet set ",
                                           "a.b", "+", "..", "\xC3\xA9", " ", "x", "1", "~", "9"};
  const std::vector<std::string> extensions = {"", ".tap", ".TAP", ".z80", ".tzx.gz", ".", ".t+p", ".TAPE"};
  for (const std::size_t count : {5u, 50u, 1200u}) {
    SCOPED_TRACE(count);
    std::set<std::string> names;
    while (names.size() < count) {
      std::string name;
      for (int parts = 1 + static_cast<int>(random() % 3); parts > 0; --parts) name += pieces[random() % pieces.size()];
      name += std::to_string(random() % 40);
      name += extensions[random() % extensions.size()];
      if (name.front() != '.') names.insert(name);
    }
    const std::vector<std::string> host_names(names.begin(), names.end());
    EXPECT_EQ(AssignDosNames(host_names), AssignDosNamesOneByOne(host_names));
  }
  // Past ~999 the base keeps three characters: 1,200 names of one group.
  std::set<std::string> group;
  for (int i = 0; i < 1200; ++i) group.insert("ZX Spectrum - " + std::to_string(i) + ".tap");
  const std::vector<std::string> same_prefix(group.begin(), group.end());
  const std::vector<std::string> assigned = AssignDosNames(same_prefix);
  EXPECT_EQ(assigned, AssignDosNamesOneByOne(same_prefix));
  EXPECT_EQ(std::set<std::string>(assigned.begin(), assigned.end()).size(), assigned.size());
  EXPECT_EQ(assigned.back(), "ZXS~1200.TAP");

  // 100,000 names of one group, too many for the one-by-one rule to check
  // here: every alias differs, and the last keeps one character of its base.
  std::vector<std::string> hundred_thousand;
  for (int i = 0; i < 100000; ++i) hundred_thousand.push_back("ZX Spectrum - " + std::to_string(100000 + i) + ".tap");
  const std::vector<std::string> many = AssignDosNames(hundred_thousand);
  EXPECT_EQ(std::set<std::string>(many.begin(), many.end()).size(), many.size());
  EXPECT_EQ(many.back(), "Z~100000.TAP");
}

TEST(SentName, UpperCasesAndRefusesOnlyWhatReachesNoEntry) {
  struct Case {
    std::string sent;
    std::optional<std::string> looked_up;
    bool new_entry_allowed;  // whether a new file or directory may take it
  };
  const Case cases[] = {
      {"game.tap", "GAME.TAP", true},
      {"game.", "GAME", true},                // a trailing dot means no extension
      {"game.tap  ", "GAME.TAP", true},       // trailing blanks pad
      {"a.b.tap", "A.B.TAP", true},           // long names stay whole
      {"my game", "MY GAME", true},
      {"\xE9t\xE9", "\xE9T\xE9", true},     // bytes 128-255 as they are
      {"x+y=z.tap", "X+Y=Z.TAP", false},      // host names that DOS refuses reach their entries
      {"[brackets].tap", "[BRACKETS].TAP", false},
      {"semi;colon.tap", "SEMI;COLON.TAP", false},
      {"a<b", "A<B", false},
      {"a|b", "A|B", false},
      {"a\"b", "A\"B", false},
      {"a,b", "A,B", false},
      {"a\x01", "A\x01", false},
      {"a\x7F", "A\x7F", false},
      {"", std::nullopt, false},
      {"...", std::nullopt, false},
      {".hidden", std::nullopt, false},       // the host would hide it
      {"*.tap", std::nullopt, false},         // wildcards keep their meaning
      {"gam?", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(SentName(c.sent), c.looked_up);
    if (c.looked_up) {
      EXPECT_EQ(CanNameNewEntry(*c.looked_up), c.new_entry_allowed);
    }
  }
}

}  // namespace
}  // namespace nibblewire
