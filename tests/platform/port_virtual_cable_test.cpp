// Proves the server's side of the virtual cable file: a missing file is made
// with the Spectrum shown idle, an existing one keeps its register bytes, the
// LinkPort lands in bytes 2-3, each access reaches the other side's mapping
// at once, and a path that cannot be a cable is refused with its reason.
#include "platform/virtual_cable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_root.h"

namespace nibblewire {
namespace {

using ::testing::ElementsAre;
using testing::TempRoot;

TEST(VirtualCablePort, MakesOrKeepsTheFileAndRecordsLinkPort) {
  TempRoot root;
  {
    VirtualCablePort port(root / "new", 0x3E8);
  }
  EXPECT_THAT(root.ReadFile("new"), ElementsAre(0x00,         // data register
                                                0x80,         // Spectrum idle: strobe 1
                                                0xE8, 0x03)); // 0x3E8, low byte first

  root.WriteFile("used", {0x15, 0xC8, 0x00, 0x00});
  {
    VirtualCablePort port(root / "used", 0x278);
  }
  EXPECT_THAT(root.ReadFile("used"), ElementsAre(0x15, 0xC8, 0x78, 0x02));

  root.WriteFile("short", {0x05});  // cut short: the missing bytes take their idle values
  {
    VirtualCablePort port(root / "short", 0x378);
  }
  EXPECT_THAT(root.ReadFile("short"), ElementsAre(0x05, 0x80, 0x78, 0x03));
}

TEST(VirtualCablePort, EachAccessMeetsTheOtherSideAtOnce) {
  TempRoot root;
  VirtualCablePort server(root / "cable", 0x378);
  CableFile spectrum(root / "cable", CableFile::Missing::Fail);
  server.WriteData(0x1A);
  EXPECT_EQ(spectrum.Load(kCableDataByte), 0x1A);
  spectrum.Store(kCableStatusByte, 0x50);
  EXPECT_EQ(server.ReadStatus(), 0x50);
}

TEST(VirtualCablePort, RefusesAPathThatCannotBeACable) {
  TempRoot root;
  std::filesystem::create_directory(root / "directory");
  struct Case {
    std::filesystem::path path;
    std::string reason;
  };
  const Case cases[] = {
      {root / "missing/cable", "open: No such file or directory"},
      {root / "directory", "open: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      VirtualCablePort port(c.path, 0x378);
      FAIL() << "opened";
    } catch (const PortUnavailable& failure) {
      EXPECT_EQ(failure.what(), "cannot use the virtual cable " + c.path.string() + ": " + c.reason);
    }
  }
  EXPECT_THROW(CableFile(root / "absent", CableFile::Missing::Fail), PortUnavailable);
  EXPECT_FALSE(std::filesystem::exists(root / "absent"));
}

}  // namespace
}  // namespace nibblewire
