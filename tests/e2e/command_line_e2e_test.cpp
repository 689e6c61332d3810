// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the servers' options as processes: --root serves another folder
// than the one started in; words past the port are ignored with one warning
// line; a root that is missing or no directory ends with one line and 1
// before the cable is touched; --help and --version answer on standard
// output with 0; an unknown option is a usage error, 64, with the usage on
// standard error; --check reads a fake system, or tries the real one, and
// gives its verdict.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

TEST(CommandLineProcess, RootServesAnotherFolder) {
  TempRoot started_in;
  TempRoot served;
  served.WriteFile("GAME.TAP", {});
  const fs::path cable = served.path().parent_path() / "cable";
  CableSpectrum spectrum(cable, kTimeout);
  ServerProcess server = StartVirtualServer(started_in.path(), cable, {"--root", served.path().string()});
  spectrum.SendByte('O');
  spectrum.SendText("game");
  spectrum.SendByte('S');  // one block into GAME.TAP of the served folder
  spectrum.SendCount(1);   // the data bytes: flag, data and checksum follow
  spectrum.Send(std::vector<std::uint8_t>{0xFF, 0x01, 0xFE});
  spectrum.SendByte('X');
  EXPECT_EQ(server.Wait(kTimeout), 0);
  EXPECT_EQ(server.StandardError(), "");
  EXPECT_EQ(served.ReadFile("GAME.TAP"), (std::vector<unsigned char>{3, 0, 0xFF, 0x01, 0xFE}));
  EXPECT_TRUE(fs::is_directory(served / "TEMP"));
  EXPECT_TRUE(fs::is_empty(started_in.path()));
}

// nibblewire-virtual CABLE 2 3 serves on 0x278 as before, after one
// warning line for the word it ignores; nibblewire does the same.
TEST(CommandLineProcess, ExtraWordsAreIgnoredWithOneWarningLine) {
  TempRoot root;
  const fs::path cable = root.path().parent_path() / "cable";
  ServerProcess server = StartVirtualServer(root.path(), cable, {"2", "3"});
  CableSpectrum spectrum(cable, kTimeout);
  spectrum.SendByte('X');
  EXPECT_EQ(server.Wait(kTimeout), 0);
  EXPECT_EQ(spectrum.LinkPort(), 0x278);
  EXPECT_EQ(server.StandardError(), "nibblewire-virtual: the extra word \"3\" is ignored\n");
#ifdef NIBBLEWIRE_SERVER_PROGRAM
  // --check on an empty system: the verdict is no, and the warning came first.
  ServerProcess check(NIBBLEWIRE_SERVER_PROGRAM, {"--check", "--system-root", root.path().string(), "3", "LPT1"},
                      root.path());
  EXPECT_EQ(check.Wait(kTimeout), 1);
  EXPECT_EQ(check.StandardError(), "nibblewire: the extra word \"LPT1\" is ignored\n");
#endif
}

TEST(CommandLineProcess, ARootThatIsNoDirectoryEndsBeforeTheCableIsTouched) {
  TempRoot root;
  root.WriteFile("plain", {'x'});
  struct Case {
    fs::path root;
    std::string reason;
  };
  const Case cases[] = {{root / "missing", "no such directory"},
                        {root / "plain", "not a directory"},
                        {root / "plain/below", "no such directory"}};
  const fs::path cable = root.path().parent_path() / "cable";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    ServerProcess server = StartVirtualServer(root.path(), cable, {"--root", c.root.string()});
    EXPECT_EQ(server.Wait(kTimeout), 1);
    EXPECT_EQ(server.StandardError(), "nibblewire-virtual: cannot serve " + c.root.string() + ": " + c.reason + "\n");
    EXPECT_FALSE(fs::exists(cable));  // never created
    EXPECT_FALSE(fs::exists(root / "TEMP"));
  }
}

// A --rom that is no 16K ROM file ends the server with one line and 1
// before the cable is touched: tapes with their own loaders would fail later.
TEST(CommandLineProcess, ARomThatCannotBeUsedEndsBeforeTheCableIsTouched) {
  TempRoot root;
  root.WriteFile("short.rom", std::vector<unsigned char>(100, 0));
  struct Case {
    fs::path rom;
    std::string reason;
  };
  const Case cases[] = {{root / "missing.rom", "cannot read the ROM " + (root / "missing.rom").string() + ": "},
                        {root.path(), "the ROM " + root.path().string() + " is not a file"},
                        {root / "short.rom", "the ROM " + (root / "short.rom").string() + " holds 100 bytes"}};
  const fs::path cable = root.path().parent_path() / "cable";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rom);
    ServerProcess server = StartVirtualServer(root.path(), cable, {"--rom", c.rom.string()});
    EXPECT_EQ(server.Wait(kTimeout), 1);
    EXPECT_EQ(server.StandardError().rfind("nibblewire-virtual: " + c.reason, 0), 0u) << server.StandardError();
    EXPECT_FALSE(fs::exists(cable));
  }
}

TEST(CommandLineProcess, HelpVersionAndUsageErrorsOfBothServers) {
  std::vector<fs::path> programs = {NIBBLEWIRE_VIRTUAL_PROGRAM};
#ifdef NIBBLEWIRE_SERVER_PROGRAM
  programs.push_back(NIBBLEWIRE_SERVER_PROGRAM);
#endif
  TempRoot root;
  for (const fs::path& program : programs) {
    const std::string name = program.filename().string();
    SCOPED_TRACE(name);
    const std::string usage = "usage: " + name + " [OPTIONS] ";

    ServerProcess help(program, {"--help"}, root.path());
    EXPECT_EQ(help.Wait(kTimeout), 0);
    EXPECT_EQ(help.StandardOutput().rfind(usage, 0), 0u) << help.StandardOutput();
    EXPECT_NE(help.StandardOutput().find("--root DIR"), std::string::npos);
    EXPECT_EQ(help.StandardError(), "");

    ServerProcess version(program, {"--version"}, root.path());
    EXPECT_EQ(version.Wait(kTimeout), 0);
    EXPECT_EQ(version.StandardOutput(), name + " " + NIBBLEWIRE_PROJECT_VERSION + "\n");

    ServerProcess unknown(program, {"cable", "--verbos"}, root.path());
    EXPECT_EQ(unknown.Wait(kTimeout), 64);
    EXPECT_EQ(unknown.StandardOutput(), "");
    EXPECT_EQ(unknown.StandardError().rfind(name + ": unknown option --verbos\n" + usage, 0), 0u)
        << unknown.StandardError();
    EXPECT_TRUE(fs::is_empty(root.path()));
  }
}

#ifdef NIBBLEWIRE_SERVER_PROGRAM
// The check as a user runs it: findings on standard output, one a line, the
// verdict last; 0 only when the port can be reached; the tree is only read.
TEST(CommandLineProcess, CheckReadsAFakeSystemAndEndsWithItsVerdict) {
  TempRoot system;
  auto write = [&](const std::string& file, const std::string& text) {
    system.WriteFile(file, std::vector<unsigned char>(text.begin(), text.end()));
  };
  write("proc/self/status", "Uid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nGroups:\t\nCapEff:\t0000000000000000\n");
  write("proc/modules", "");  // a kernel that loads modules, none loaded
  ServerProcess empty(NIBBLEWIRE_SERVER_PROGRAM, {"--check", "--system-root", system.path().string()}, system.path());
  EXPECT_EQ(empty.Wait(kTimeout), 1);
  EXPECT_EQ(empty.StandardOutput(),
            "problem: the kernel knows no parallel port: the parport_pc module is not loaded (sudo modprobe parport_pc "
            "ppdev)\n"
            "note: direct I/O: needs root (CAP_SYS_RAWIO)\n"
            "nibblewire cannot reach the printer port at 0x378\n");

  for (const char* module : {"parport", "parport_pc", "ppdev"})
    fs::create_directories(system / (std::string("sys/module/") + module));
  write("proc/sys/dev/parport/parport0/base-addr", "632\t1656\n");
  write("proc/sys/dev/parport/parport0/devices/active", "none\n");
  write("dev/parport0", "");
  ServerProcess healthy(NIBBLEWIRE_SERVER_PROGRAM, {"--system-root=" + system.path().string(), "2", "--check"},
                        system.path());
  EXPECT_EQ(healthy.Wait(kTimeout), 0);
  const std::string report = healthy.StandardOutput();
  EXPECT_EQ(report.rfind("note: parport0 at 0x278: used by nibblewire 2 (the one checked)\n", 0), 0u) << report;
  EXPECT_NE(report.find("\nnothing found stops nibblewire from claiming /dev/parport0 at 0x278"), std::string::npos)
      << report;
  EXPECT_EQ(fs::file_size(system / "dev/parport0"), 0u);

  // The running system, where this machine has no port to reach: the real
  // backends are tried and the verdict says no.
  if (!FindPpdevDevice(0x2E8, RealPrinterPortSystem())) {
    bool direct_io = true;
    try {
      DirectIoPort reachable(0x2E8);
    } catch (const PortUnavailable&) {
      direct_io = false;
    }
    if (!direct_io) {
      ServerProcess real(NIBBLEWIRE_SERVER_PROGRAM, {"--check", "4"}, system.path());
      EXPECT_EQ(real.Wait(kTimeout), 1);
      const std::string lines = real.StandardOutput();
      EXPECT_EQ(lines.substr(lines.rfind('\n', lines.size() - 2) + 1),
                "nibblewire cannot reach the printer port at 0x2E8\n")
          << lines;
      EXPECT_EQ(lines.rfind("problem: ", 0), 0u) << lines;
    }
  }

  ServerProcess alone(NIBBLEWIRE_SERVER_PROGRAM, {"--system-root", system.path().string()}, system.path());
  EXPECT_EQ(alone.Wait(kTimeout), 64);
  EXPECT_EQ(alone.StandardError().rfind("nibblewire: --system-root goes with --check\n", 0), 0u);
}
#endif

}  // namespace
}  // namespace nibblewire::testing
