// SPDX-License-Identifier: GPL-3.0-or-later
// Faults met by a real nibblewire-virtual process: a disk that fills up
// during S ends the process with 101 and the run-time report, and the image
// holds exactly the blocks it held before; a Spectrum that vanishes in the
// middle of a block leaves the server waiting, with the bytes already due in
// the file, until SIGINT ends it with 255 and no report (or SIGTERM or
// SIGHUP kills it), which cuts the image back to its blocks before the
// save; and an image removed between O's search and its open ends the
// process with 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "spectrum_side/cable_spectrum.h"
#include "tests/support/server_process.h"
#include "tests/support/tap_builder.h"
#include "tests/support/temp_root.h"

namespace nibblewire::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;
namespace fs = std::filesystem;

constexpr std::chrono::seconds kTimeout(20);
// How long the Spectrum side waits once the server has stopped answering.
constexpr std::chrono::seconds kGiveUp(2);
// The report, then the line that names the host's reason and the path.
constexpr const char* kReportPattern = "Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}!\r\nnibblewire: cannot [a-z ]+ .+: .+\n";

std::string Report(int code) {
  char pattern[160];
  std::snprintf(pattern, sizeof pattern, kReportPattern, code);
  return pattern;
}
// Under a file size limit, which the log of standard error meets too: the
// report whole, the line after it cut anywhere.
std::string ReportUnderSizeLimit(int code) {
  char pattern[160];
  std::snprintf(pattern, sizeof pattern, "Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}!\r\n(nibblewire: cannot .*)?",
                code);
  return pattern;
}

fs::path CableOf(const TempRoot& root) { return root.path().parent_path() / "cable"; }

// Whether the process is alive and not yet ended: its state in
// /proc/PID/stat, the field after the parenthesised name, is not Z.
bool StillRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
}

void Open(CableSpectrum& spectrum, std::string_view name) {
  spectrum.SendByte('O');
  spectrum.SendText(name);
}

// The screen block of a save: D = 6912, then flag, data and checksum.
const Bytes kScreenBlock = TapBlock(0xFF, PatternBytes(6912, 7));  // length field 02 1B first
// The block the image holds before the save: a header, 21 bytes.
const Bytes kHeldBlock = TapBlock(0x00, PatternBytes(17, 8));

TEST(DiskFull, SaveEndsWith101AndLeavesTheImageAsItWas) {
  if (std::system("command -v prlimit >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit is not installed";
  struct Case {
    const char* name;
    int limit;               // bytes the image may grow to
    bool bytes_left_untaken;  // the server ends before the Spectrum has sent the whole block
  };
  const Case cases[] = {
      {"in the bytes that align the file to a record", 60, true},
      {"in the bulk run of whole records", 3000, true},
      {"at the last byte, which comes singly", 21 + 6915, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    root.WriteFile("GAME.TAP", kHeldBlock);
    std::optional<CableSpectrum> spectrum(std::in_place, CableOf(root), kTimeout);
    // The server ignores SIGXFSZ itself, so a write past the limit fails
    // with EFBIG, as a full disk's write fails, instead of killing it.
    ServerProcess server("/bin/sh",
                         {"-c", "exec prlimit --fsize=\"$1\" -- \"$2\" \"$3\"", "limited-server",
                          std::to_string(c.limit), NIBBLEWIRE_VIRTUAL_PROGRAM, CableOf(root).string()},
                         root.path());
    Open(*spectrum, "game");
    spectrum.emplace(CableOf(root), kGiveUp);  // from here on it gives up soon once the server has gone
    spectrum->SendByte('S');
    spectrum->SendCount(6912);
    bool timed_out = false;
    try {
      spectrum->Send(Slice(kScreenBlock, 2, kScreenBlock.size() - 2));
    } catch (const LinkTimeout&) {
      timed_out = true;
    }
    EXPECT_EQ(timed_out, c.bytes_left_untaken) << "the server takes no byte after the failed write";

    EXPECT_EQ(server.Wait(kTimeout), 101);
    EXPECT_THAT(server.StandardError(), MatchesRegex(ReportUnderSizeLimit(101)));
    EXPECT_TRUE(root.ReadFile("GAME.TAP") == kHeldBlock) << "the image holds its blocks before the save";
  }
}

TEST(SpectrumVanishes, MidSaveTheServerWaitsUntilASignalWhichUndoesTheSave) {
  struct Case {
    const char* name;
    int signal_number;
    int exit_code;  // 128 + the signal for a process the signal killed
  };
  const Case cases[] = {
      {"Ctrl-C", SIGINT, 255}, {"SIGTERM", SIGTERM, 128 + SIGTERM}, {"SIGHUP", SIGHUP, 128 + SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    root.WriteFile("GAME.TAP", kHeldBlock);
    std::optional<CableSpectrum> spectrum(std::in_place, CableOf(root), kTimeout);
    ServerProcess server = StartVirtualServer(root.path(), CableOf(root));
    Open(*spectrum, "game");
    spectrum->SendByte('S');
    spectrum->SendCount(6912);
    spectrum->Send(Slice(kScreenBlock, 2, 500));  // the first 500 bytes of 6914, then nothing more
    spectrum.reset();

    // The length field and the bytes that align the file are written as
    // they come; the bulk run that follows reaches the file only whole.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(StillRunning(server.pid())) << "the server waits for the rest of the block";
    EXPECT_TRUE(root.ReadFile("GAME.TAP") == Join({kHeldBlock, Slice(kScreenBlock, 0, 128 - 21)}));

    ::kill(server.pid(), c.signal_number);
    EXPECT_EQ(server.Wait(kTimeout), c.exit_code);
    EXPECT_EQ(server.StandardError(), "");
    EXPECT_TRUE(root.ReadFile("GAME.TAP") == kHeldBlock) << "the image holds its blocks before the save";
    EXPECT_TRUE(fs::exists(root / "TEMP" / "UNKNOWN")) << "no shut-down ran";
  }
}

TEST(SpectrumVanishes, MidLoadTheServerWaitsUntilSigint) {
  TempRoot root;
  root.WriteFile("GAME.TAP", kScreenBlock);
  std::optional<CableSpectrum> spectrum(std::in_place, CableOf(root), kTimeout);
  ServerProcess server = StartVirtualServer(root.path(), CableOf(root));
  Open(*spectrum, "game");
  spectrum->SendByte('L');
  EXPECT_EQ(spectrum->ReceiveByte(), 0xFF);
  spectrum->SendCount(6912);
  EXPECT_TRUE(spectrum->Receive(100) == Slice(kScreenBlock, 3, 100));  // then the Spectrum is gone
  spectrum.reset();

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(StillRunning(server.pid())) << "the server waits to send the rest";
  server.Interrupt();
  EXPECT_EQ(server.Wait(kTimeout), 255);
  EXPECT_EQ(server.StandardError(), "");
  EXPECT_TRUE(root.ReadFile("GAME.TAP") == kScreenBlock);
}

// strace holds the server at the entry of its open of the image, the one
// openat that names the file (relative to the root's descriptor) after the
// search: the image is removed meanwhile, and the open then finds it gone.
TEST(RemovedBetweenSearchAndOpen, OpenOfTheImageEndsWith2) {
#ifndef NIBBLEWIRE_STRACE_PROGRAM
  GTEST_SKIP() << "strace was not found when the tests were configured";
#else
  const std::string strace = NIBBLEWIRE_STRACE_PROGRAM;
  if (std::system((strace + " -qq -o /dev/null true >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  TempRoot root;
  root.WriteFile("GAME.TAP", kScreenBlock);
  const fs::path image = fs::canonical(root / "GAME.TAP");
  CableSpectrum spectrum(CableOf(root), kTimeout);
  ServerProcess server(strace,
                       {"-qq", "-o", "/dev/null", "-P", "GAME.TAP", "-e", "trace=openat", "-e",
                        "inject=openat:delay_enter=3000000",
                        // LeakSanitizer cannot work under a tracer; the sanitizer build's server gets none.
                        "-E", "ASAN_OPTIONS=detect_leaks=0", NIBBLEWIRE_VIRTUAL_PROGRAM, CableOf(root).string()},
                       root.path());
  Open(spectrum, "game");  // the search finds the image; the open is held
  std::this_thread::sleep_for(std::chrono::seconds(1));
  fs::remove(image);

  EXPECT_EQ(server.Wait(kTimeout), 2);
  // strace says first how it resolved the path it was given.
  EXPECT_THAT(server.StandardError(), ::testing::ContainsRegex(Report(2) + "$"));
  EXPECT_FALSE(fs::exists(image)) << "the open does not create the image";
#endif
}

}  // namespace
}  // namespace nibblewire::testing
