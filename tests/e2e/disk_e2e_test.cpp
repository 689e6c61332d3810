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
#include "support/server_process.h"
#include "support/temp_root.h"

namespace nibblewire::testing {
namespace {

using ::testing::MatchesRegex;

constexpr std::chrono::seconds kTimeout(20);
constexpr std::uint8_t kEndOfListing = 0x80;

class DiskSession : public ::testing::Test {
 protected:
  std::filesystem::path Cable() const { return root.path().parent_path() / "cable"; }
  static void Command(CableSpectrum& spectrum, std::string_view text) {
    spectrum.SendByte('C');
    spectrum.SendText(text);
  }
  // D: the mask, then every byte up to the end byte, as the client prints them.
  static std::string List(CableSpectrum& spectrum, std::string_view mask) {
    spectrum.SendByte('D');
    spectrum.SendText(mask);
    std::string listing;
    do {
      listing.push_back(static_cast<char>(spectrum.ReceiveByte()));
    } while (static_cast<std::uint8_t>(listing.back()) != kEndOfListing);
    return listing;
  }
  TempRoot root;
};

TEST_F(DiskSession, MakeChangeListUpRemoveAndQuit) {
  root.WriteFile("ROOT.TAP", {});
  ServerProcess server = StartVirtualServer(root.path(), Cable());
  CableSpectrum spectrum(Cable(), kTimeout);

  Command(spectrum, "md games");
  Command(spectrum, "CD GAMES");
  EXPECT_EQ(List(spectrum, ""),
            "NO FILES FOUND\r\rC:\\GAMES\\*.TAP\r"
            "            .   "
            "           ..   "
            "\r\x80");
  Command(spectrum, "CD ..");
  EXPECT_EQ(List(spectrum, "*.*"),
            "ROOT.TAP\x06"
            "\r\rC:\\\\*.*\r"
            "        GAMES   "
            "         TEMP   "
            "\r\x80");
  Command(spectrum, "RD GAMES");
  spectrum.SendByte('X');

  EXPECT_EQ(server.Wait(kTimeout), 0) << server.StandardError();
  EXPECT_EQ(server.StandardError(), "");
  EXPECT_FALSE(std::filesystem::exists(root / "GAMES"));
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "ROOT.TAP"));
}

TEST_F(DiskSession, RemovingADirectoryThatHoldsFilesEndsTheProcessWithError5) {
  root.WriteFile("FULL/KEEP.TAP", {0x01});
  ServerProcess server = StartVirtualServer(root.path(), Cable());
  CableSpectrum spectrum(Cable(), kTimeout);
  Command(spectrum, "RD FULL");

  EXPECT_EQ(server.Wait(kTimeout), 5);
  // The address of RD's remove, as every release gives it.
  EXPECT_THAT(server.StandardError(), MatchesRegex("Runtime error 005 at 1213:86B1!\r\n"
                                                   "nibblewire: cannot remove FULL in the served folder: "
                                                   "directory not empty \\(DOS 5, access denied\\)\n"));
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "FULL" / "KEEP.TAP"));
}

}  // namespace
}  // namespace nibblewire::testing
