// SPDX-License-Identifier: GPL-3.0-or-later
// Read-only directories and an image made read-only while it is current: a
// request that would create, erase or make an entry in a directory whose
// owner-write bit is clear ends the program with 5 (for every user, root
// included) and leaves the directory as it was; files already there stay
// usable; and a save into an image made read-only after it was opened is
// refused at its second handle and leaves the image as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>

#include "dos/file_error.h"
#include "server/command_loop.h"
#include "tests/support/tap_builder.h"
#include "tests/support/tape_server.h"

namespace nibblewire::testing {
namespace {

using ::testing::ElementsAreArray;
namespace fs = std::filesystem;

constexpr fs::perms kReadOnlyDirectory = fs::perms(0555);
constexpr fs::perms kReadOnlyFile = fs::perms(0444);

// C with a command text.
void Command(TapeServer& server, std::string_view text) {
  server.spectrum.Send(CountedText(text));
  server.Run('C');
}

std::vector<fs::path> Entries(const fs::path& directory) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// LOCKED, read-only, holds the writable image OLD.TAP and the directory
// SUB; the server stands in LOCKED.
class ReadOnlyDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    server.root.WriteFile("LOCKED/OLD.TAP", TapBlock(0x00, PatternBytes(17, 1)));
    fs::create_directory(server.root / "LOCKED" / "SUB");
    fs::permissions(server.root / "LOCKED", kReadOnlyDirectory);
    Command(server, "CD LOCKED");
  }
  TapeServer server;
};

TEST_F(ReadOnlyDirectory, CreatingErasingOrMakingAnEntryEndsWithAccessDenied) {
  struct Case {
    const char* name;
    std::function<void()> request;
  };
  const Case cases[] = {
      {"O of a new image", [&] { server.Open("new"); }},
      {"E of an image there", [&] { server.Erase("old"); }},
      {"MD", [&] { Command(server, "MD NEWDIR"); }},
      {"RD of a directory there", [&] { Command(server, "RD SUB"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileErrorCodeOf(c.request), kAccessDenied);
    EXPECT_THAT(Entries(server.root / "LOCKED"), ElementsAreArray<fs::path>({"OLD.TAP", "SUB"}));
  }
}

// The bit guards the directory's list of entries, not the files in it.
TEST_F(ReadOnlyDirectory, AnImageThereLoadsAndTakesSaves) {
  server.Open("old");
  server.SaveBlock(0xFF, PatternBytes(300, 2));  // the bulk run reopens the image by name
  EXPECT_THAT(server.Load(17), ElementsAreArray(Slice(TapBlock(0x00, PatternBytes(17, 1)), 2, 19)));
  EXPECT_EQ(server.HostFile("LOCKED/OLD.TAP").size(), 21u + 304u);
}

TEST(ReadOnlyImage, SaveIntoAnImageMadeReadOnlyWhileCurrentEndsWithAccessDenied) {
  TapeServer server;
  server.Open("game");  // created empty
  fs::permissions(server.root / "GAME.TAP", kReadOnlyFile);
  const Bytes block = TapBlock(0xFF, PatternBytes(300, 3));  // N = 302
  server.spectrum.Send({0x2C, 0x01});                          // D = 300
  server.spectrum.Send(Slice(block, 2, 302));
  EXPECT_EQ(FileErrorCodeOf([&] { RunCommand(server.state, 'S'); }), kAccessDenied);
  // The length field and the 126 bytes that brought the file to a record
  // boundary went through the handle opened before; the bulk run's second
  // handle is the one refused, and the image is cut back to what it held.
  EXPECT_TRUE(server.HostFile("GAME.TAP").empty());
}

}  // namespace
}  // namespace nibblewire::testing
