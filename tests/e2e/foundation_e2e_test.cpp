// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the server as a process: nibblewire-virtual serves a cable until X
// and ends with 0 and nothing on stderr; the first argument's port lands in
// the cable's bytes 2-3; Ctrl-C ends it with 255 and no report; a failed
// start-up file operation gives the run-time report and its number; a cable
// or printer port that cannot be reached gives one line and a non-zero exit;
// a second server on a cable or a folder that another one serves is refused
// with the other's process id, until that one has been killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "port/direct_io_port.h"
#include "port/printer_port.h"
#include "spectrum_side/cable_spectrum.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_root.h"

namespace nibblewire::testing {
namespace {

namespace fs = std::filesystem;
constexpr std::chrono::seconds kTimeout(20);

fs::path CableOf(const TempRoot& root) { return root.path().parent_path() / "cable"; }

TEST(FoundationProcess, ServesUntilXAndLeavesNoScratchFile) {
  TempRoot root;
  CableSpectrum spectrum(CableOf(root), kTimeout);
  ServerProcess server = StartVirtualServer(root.path(), CableOf(root));
  spectrum.SendByte('Q');  // taken: start-up is done
  EXPECT_EQ(fs::file_size(root / "TEMP/UNKNOWN"), 0u);
  spectrum.SendByte('l');
  spectrum.SendByte('x');
  EXPECT_EQ(server.Wait(kTimeout), 0);
  EXPECT_EQ(server.StandardError(), "");
  EXPECT_TRUE(fs::is_empty(root / "TEMP"));
}

TEST(FoundationProcess, FirstArgumentSelectsThePortShownOnTheCable) {
  struct Case {
    std::vector<std::string> arguments;
    std::uint16_t link_port;
  };
  const Case cases[] = {{{"2"}, 0x278},    {{"3"}, 0x3E8},  {{"4"}, 0x2E8},   {{}, 0x378},
                        {{"02"}, 0x378},   {{"2x"}, 0x378}, {{"LPT2"}, 0x378}, {{"3", "2"}, 0x3E8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "absent" : c.arguments[0]);
    TempRoot root;
    CableSpectrum spectrum(CableOf(root), kTimeout);
    ServerProcess server = StartVirtualServer(root.path(), CableOf(root), c.arguments);
    spectrum.SendByte('X');
    EXPECT_EQ(spectrum.LinkPort(), c.link_port);
    EXPECT_EQ(server.Wait(kTimeout), 0);
  }
}

TEST(FoundationProcess, CtrlCEndsWith255AndNoReport) {
  TempRoot root;
  CableSpectrum spectrum(CableOf(root), kTimeout);
  ServerProcess server = StartVirtualServer(root.path(), CableOf(root));
  spectrum.SendByte('Q');  // serving, waiting for the next letter
  server.Interrupt();
  EXPECT_EQ(server.Wait(kTimeout), 255);
  EXPECT_EQ(server.StandardError(), "");
  EXPECT_TRUE(fs::exists(root / "TEMP/UNKNOWN"));  // no shut-down ran
}

TEST(FoundationProcess, OneServerPerCableAndPerFolderUntilTheFirstIsKilled) {
  TempRoot root, other_root;
  const fs::path other_cable = other_root.path().parent_path() / "cable";
  CableSpectrum spectrum(CableOf(root), kTimeout);
  std::optional<ServerProcess> first(std::in_place, NIBBLEWIRE_VIRTUAL_PROGRAM,
                                     std::vector<std::string>{CableOf(root).string()}, root.path());
  spectrum.SendByte('Q');  // the first serves: both claims are held
  const std::string holder = "(process " + std::to_string(first->pid()) + ")";

  ServerProcess same_cable = StartVirtualServer(other_root.path(), CableOf(root));
  EXPECT_EQ(same_cable.Wait(kTimeout), 1);
  EXPECT_EQ(same_cable.StandardError(),
            "nibblewire-virtual: another server " + holder + " is using the virtual cable " + CableOf(root).string() + "\n");
  ServerProcess same_folder = StartVirtualServer(root.path(), other_cable);
  EXPECT_EQ(same_folder.Wait(kTimeout), 1);
  EXPECT_EQ(same_folder.StandardError(), "nibblewire-virtual: another server " + holder + " is using this folder\n");
  EXPECT_TRUE(fs::is_empty(other_root.path()));
  EXPECT_TRUE(fs::exists(root / "TEMP/UNKNOWN")) << "the first server's scratch tape is untouched";

  // A killed server leaves no claim behind.
  ::kill(first->pid(), SIGKILL);
  EXPECT_EQ(first->Wait(kTimeout), 128 + SIGKILL);
  first.reset();
  ServerProcess next = StartVirtualServer(root.path(), CableOf(root));
  spectrum.SendByte('X');
  EXPECT_EQ(next.Wait(kTimeout), 0);
  EXPECT_EQ(next.StandardError(), "");
}

TEST(FoundationProcess, TempAsAPlainFileEndsWithTheRuntimeReport) {
  TempRoot root;
  root.WriteFile("TEMP", {'x'});
  CableSpectrum spectrum(CableOf(root), kTimeout);
  ServerProcess server = StartVirtualServer(root.path(), CableOf(root));
  EXPECT_EQ(server.Wait(kTimeout), 3);  // path not found
  const std::string report = server.StandardError();
  EXPECT_TRUE(std::regex_match(report, std::regex("Runtime error 003 at [0-9A-F]{4}:[0-9A-F]{4}!\r\n"
                                                  "nibblewire: cannot create TEMP/UNKNOWN in the served folder: "
                                                  "not a directory \\(DOS 3, path not found\\)\n")))
      << report;
  EXPECT_EQ(root.ReadFile("TEMP"), std::vector<unsigned char>{'x'});
}

TEST(FoundationProcess, ACableThatCannotBeUsedGivesOneLine) {
  TempRoot root;
  fs::create_directory(root.path().parent_path() / "directory");
  struct Case {
    fs::path cable;
    std::string reason;
  };
  const Case cases[] = {
      {root.path().parent_path() / "missing/cable", "create: No such file or directory"},
      {root.path().parent_path() / "directory", "open: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cable);
    ServerProcess server = StartVirtualServer(root.path(), c.cable);
    EXPECT_EQ(server.Wait(kTimeout), 1);
    EXPECT_EQ(server.StandardError(),
              "nibblewire-virtual: cannot use the virtual cable " + c.cable.string() + ": " + c.reason + "\n");
    EXPECT_TRUE(fs::is_empty(root.path()));  // nothing was done on the disk
  }
  ServerProcess no_cable(NIBBLEWIRE_VIRTUAL_PROGRAM, {}, root.path());
  EXPECT_EQ(no_cable.Wait(kTimeout), 64);
  EXPECT_EQ(no_cable.StandardError().rfind(
                "nibblewire-virtual: the cable file is missing\nusage: nibblewire-virtual [OPTIONS] CABLE [2|3|4]\n", 0),
            0u);
}

#ifdef NIBBLEWIRE_SERVER_PROGRAM
// Only where this machine cannot reach the port: elsewhere the server would
// rightly wait for a Spectrum.
TEST(FoundationProcess, APrinterPortThatCannotBeReachedGivesOneLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::uint16_t link_port;
    const char* address;
  };
  const Case cases[] = {{{}, 0x378, "0x378"}, {{"4"}, 0x2E8, "0x2E8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    if (FindPpdevDevice(c.link_port, RealPrinterPortSystem())) GTEST_SKIP() << "a ppdev device is there";
    try {
      DirectIoPort reachable(c.link_port);
      GTEST_SKIP() << "direct I/O reaches the port";
    } catch (const PortUnavailable&) {
    }
    TempRoot root;
    ServerProcess server(NIBBLEWIRE_SERVER_PROGRAM, c.arguments, root.path());
    EXPECT_EQ(server.Wait(kTimeout), 1);
    const std::string line = server.StandardError();
    EXPECT_TRUE(std::regex_match(
        line, std::regex(std::string("nibblewire: cannot reach the printer port at ") + c.address + ": [^\n]+\n")))
        << line;
    EXPECT_TRUE(fs::is_empty(root.path()));
  }
}
#endif

}  // namespace
}  // namespace nibblewire::testing
