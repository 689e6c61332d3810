// Proves the DOS names of host entries: valid 8.3 names upper-cased, aliases
// for long names, blanks, several dots, refused characters and names that
// clash in case only, given deterministically; and the form in which a sent
// name is looked up and created.
#include "platform/dos_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
      {"bytes 128-255 stay as they are",
       {"Caf\xC3\xA9.tap"},
       {"CAF\xC3\xA9.TAP"}},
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

TEST(SentName, UpperCasesAndRefusesWhatNoFileCanBeNamed) {
  struct Case {
    std::string sent;
    std::optional<std::string> looked_up;
  };
  const Case cases[] = {
      {"game.tap", "GAME.TAP"},
      {"game.", "GAME"},                  // a trailing dot means no extension
      {"game.tap  ", "GAME.TAP"},         // trailing blanks pad
      {"a.b.tap", "A.B.TAP"},             // long names stay whole
      {"my game", "MY GAME"},
      {"\xE9t\xE9", "\xE9T\xE9"},          // bytes 128-255 as they are
      {"", std::nullopt},
      {"...", std::nullopt},
      {".hidden", std::nullopt},          // the host would hide it
      {"*.tap", std::nullopt},
      {"gam?", std::nullopt},
      {"a<b", std::nullopt},
      {"a|b", std::nullopt},
      {"a\"b", std::nullopt},
      {"a+b", std::nullopt},
      {"a;b", std::nullopt},
      {"a[1]", std::nullopt},
      {"a\x01", std::nullopt},
      {"a\x7F", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(SentName(c.sent), c.looked_up);
  }
}

}  // namespace
}  // namespace nibblewire
