// SPDX-License-Identifier: GPL-3.0-or-later
// The disk requests in a real nibblewire-virtual process over a cable file:
// a session of MD, CD, D, CD .., RD and X lists and leaves exactly what it
// should, and RD of a directory that still holds files ends the process with
// the run-time report and error 5 as its exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "spectrum_side/cable_spectrum.h"
#include "spectrum_side/request_client.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_root.h"

namespace nibblewire::testing {
namespace {

using ::testing::MatchesRegex;

constexpr std::chrono::seconds kTimeout(20);

class DiskSession : public ::testing::Test {
 protected:
  std::filesystem::path Cable() const { return root.path().parent_path() / "cable"; }
  // D: the mask, then every byte up to the end bytes, as the client prints them.
  static std::string List(RequestClient& client, std::string_view mask) {
    const std::vector<std::uint8_t> listing = client.Catalogue(mask);
    return std::string(listing.begin(), listing.end());
  }
  TempRoot root;
};

TEST_F(DiskSession, MakeChangeListUpRemoveAndQuit) {
  root.WriteFile("ROOT.TAP", {});
  ServerProcess server = StartVirtualServer(root.path(), Cable());
  CableSpectrum spectrum(Cable(), kTimeout);
  RequestClient client(spectrum);

  client.Directory("md games");
  client.Directory("CD GAMES");
  EXPECT_EQ(List(client, ""),
            "NO FILES FOUND\r\rC:\\GAMES\\*.TAP\r"
            "            .   "
            "           ..   "
            "\r\x80");
  client.Directory("CD ..");
  EXPECT_EQ(List(client, "*.*"),
            "ROOT.TAP\x06"
            "\r\rC:\\\\*.*\r"
            "        GAMES   "
            "         TEMP   "
            "\r\x80");
  client.Directory("RD GAMES");
  client.Quit();

  EXPECT_EQ(server.Wait(kTimeout), 0) << server.StandardError();
  EXPECT_EQ(server.StandardError(), "");
  EXPECT_FALSE(std::filesystem::exists(root / "GAMES"));
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "ROOT.TAP"));
}

TEST_F(DiskSession, RemovingADirectoryThatHoldsFilesEndsTheProcessWithError5) {
  root.WriteFile("FULL/KEEP.TAP", {0x01});
  ServerProcess server = StartVirtualServer(root.path(), Cable());
  CableSpectrum spectrum(Cable(), kTimeout);
  RequestClient client(spectrum);
  client.Directory("RD FULL");

  EXPECT_EQ(server.Wait(kTimeout), 5);
  // The address of RD's remove, as every release gives it.
  EXPECT_THAT(server.StandardError(), MatchesRegex("Runtime error 005 at 1213:86B1!\r\n"
                                                   "nibblewire: cannot remove FULL in the served folder: "
                                                   "directory not empty \\(DOS 5, access denied\\)\n"));
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "FULL" / "KEEP.TAP"));
}

}  // namespace
}  // namespace nibblewire::testing
