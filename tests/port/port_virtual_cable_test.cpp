// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the server's side of the virtual cable file: a missing file is made
// with the Spectrum shown idle, an existing one keeps its data byte and the
// status byte of an attached Spectrum side (a dead one's is set idle), the
// LinkPort lands in bytes 2-3, each access reaches the other side's mapping
// at once, a path that cannot be a cable (another file among them) is
// refused with its reason, and a second server on one cable is refused with
// the first one's process id until the first has gone. One Spectrum side at
// a time: a second is refused with the first one's process id, while the
// server still sees a side attached; a side sees whether a server holds
// the cable, and a server that starts during that look is not refused.
#include "port/virtual_cable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "port/server_claim.h"
#include "tests/support/temp_root.h"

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

  // Left by a Spectrum side that died with its strobe 0: no side is
  // attached, so the status byte is stale and set idle.
  root.WriteFile("used", {0x15, 0x28, 0x00, 0x00});
  {
    VirtualCablePort port(root / "used", 0x278);
  }
  EXPECT_THAT(root.ReadFile("used"), ElementsAre(0x15, 0x80, 0x78, 0x02));

  // An attached Spectrum side that already shows its first nibble keeps it.
  CableFile spectrum(root / "used", CableFile::Missing::Fail);
  spectrum.AttachSpectrum();
  spectrum.Store(kCableStatusByte, 0x28);
  {
    VirtualCablePort port(root / "used", 0x378);
  }
  EXPECT_THAT(root.ReadFile("used"), ElementsAre(0x15, 0x28, 0x78, 0x03));
}

TEST(VirtualCablePort, OneServerPerCableUntilTheFirstHasGone) {
  TempRoot root;
  std::optional<VirtualCablePort> first(std::in_place, root / "cable", 0x378);
  try {
    VirtualCablePort second(root / "cable", 0x378);
    FAIL() << "a second server attached";
  } catch (const AlreadyServed& refusal) {
    EXPECT_EQ(refusal.what(), "another server (process " + std::to_string(::getpid()) + ") is using the virtual cable " +
                                  (root / "cable").string());
  }
  first.reset();
  EXPECT_NO_THROW(VirtualCablePort(root / "cable", 0x378));
}

TEST(VirtualCableSpectrumSide, ASecondSideIsRefusedWithTheFirstOnesProcessId) {
  TempRoot root;
  const std::string path = (root / "cable").string();
  std::optional<CableFile> first(std::in_place, root / "cable", CableFile::Missing::Create);
  first->AttachSpectrum();
  CableFile second(root / "cable", CableFile::Missing::Fail);
  try {
    second.AttachSpectrum();
    FAIL() << "a second Spectrum side attached";
  } catch (const SpectrumSideAttached& refusal) {
    EXPECT_EQ(refusal.what(), "another Spectrum side (process " + std::to_string(::getpid()) +
                                  ") is attached to the virtual cable " + path);
  }
  // The refused side took no lock with it: the first stays attached for
  // the server (its strobe 0 is kept), and once it has gone the second
  // attaches, and is seen attached in its turn.
  first->Store(kCableStatusByte, 0x28);
  { VirtualCablePort server(root / "cable", 0x378); }
  EXPECT_EQ(root.ReadFile("cable")[kCableStatusByte], 0x28);
  first.reset();
  ASSERT_NO_THROW(second.AttachSpectrum());
  second.Store(kCableStatusByte, 0x30);
  { VirtualCablePort server(root / "cable", 0x378); }
  EXPECT_EQ(root.ReadFile("cable")[kCableStatusByte], 0x30);
}

TEST(VirtualCableSpectrumSide, SeesWhetherAServerHoldsTheCable) {
  TempRoot root;
  CableFile spectrum(root / "cable", CableFile::Missing::Create);
  spectrum.AttachSpectrum();
  EXPECT_EQ(spectrum.LookForServer(), ClaimSeen::Free);
  {
    VirtualCablePort server(root / "cable", 0x378);
    EXPECT_EQ(spectrum.LookForServer(), ClaimSeen::Held);
    EXPECT_THROW(VirtualCablePort(root / "cable", 0x378), AlreadyServed);  // the look took nothing from it
  }
  EXPECT_EQ(spectrum.LookForServer(), ClaimSeen::Free);

  // A server that starts while a side looks (its shared flock held here a
  // while longer than a look takes) waits for the look and is not refused.
  const int look = ::open((root / "cable").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(look, LOCK_SH | LOCK_NB), 0);
  std::thread ends([look] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(look);
  });
  EXPECT_NO_THROW(VirtualCablePort(root / "cable", 0x378));
  ends.join();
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
  // Files that are no cable keep their bytes: a tape, an empty file, one cut short.
  const std::vector<unsigned char> tape = {0x13, 0x00, 0x00, 0x00, 0x6C};
  root.WriteFile("GAME.TAP", tape);
  root.WriteFile("empty", {});
  root.WriteFile("short", {0x05});
  const Case cases[] = {
      {root / "directory", "open: Is a directory"},
      {root / "GAME.TAP", "it holds 5 bytes, and a cable file holds 4: is it another file?"},
      {root / "empty", "it holds 0 bytes, and a cable file holds 4: is it another file?"},
      {root / "short", "it holds 1 bytes, and a cable file holds 4: is it another file?"},
      {"/dev/null", "it is no regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (CableFile::Missing missing : {CableFile::Missing::Create, CableFile::Missing::Fail}) {
      try {
        CableFile cable(c.path, missing);
        FAIL() << "opened";
      } catch (const PortUnavailable& failure) {
        EXPECT_EQ(failure.what(), "cannot use the virtual cable " + c.path.string() + ": " + c.reason);
      }
    }
  }
  try {
    VirtualCablePort port(root / "missing/cable", 0x378);
    FAIL() << "opened";
  } catch (const PortUnavailable& failure) {
    EXPECT_EQ(failure.what(), "cannot use the virtual cable " + (root / "missing/cable").string() +
                                  ": create: No such file or directory");
  }
  EXPECT_EQ(root.ReadFile("GAME.TAP"), tape);
  EXPECT_TRUE(root.ReadFile("empty").empty());

  // The Spectrum's side never makes a cable: no server is there.
  try {
    CableFile cable(root / "absent", CableFile::Missing::Fail);
    FAIL() << "opened";
  } catch (const PortUnavailable& failure) {
    const std::string path = (root / "absent").string();
    EXPECT_EQ(failure.what(), "no server has made the virtual cable " + path + ": start nibblewire-virtual " + path +
                                  " first");
  }
  EXPECT_FALSE(std::filesystem::exists(root / "absent"));
}

}  // namespace
}  // namespace nibblewire
