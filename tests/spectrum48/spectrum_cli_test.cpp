// SPDX-License-Identifier: GPL-3.0-or-later
// nibblewire-spectrum as a program: a line typed from the command line runs
// and its screen is written as a PNG (with or without the border); the
// Sinclair ROM named with --rom takes typed keywords and loads a tape; a missing
// ROM, a ROM of the wrong size and a cable nobody made end with exit code 1
// and a line that says why; a bad option with 2; a wait that runs out with 3.
// A TZX loads at once and its loaded state goes into a Z80 file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libspectrum.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/spectrum_roms.h"
#include "tests/support/temp_root.h"
#include "tests/tools/png_reading.h"

namespace nibblewire::testing {
namespace {

using ::testing::HasSubstr;

struct ProgramRun {
  int exit_code;
  std::string out, err;
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program with arguments (each already quoted for the shell).
ProgramRun RunSpectrum(const TempRoot& root, const std::string& arguments) {
  const std::string command = std::string("timeout 60 ") + NIBBLEWIRE_SPECTRUM_PROGRAM + " " + arguments + " >" +
                              (root / "out").string() + " 2>" + (root / "err").string();
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(root / "out"), ReadText(root / "err")};
}

TEST(SpectrumProgram, TypesALineAndWritesTheScreen) {
  TempRoot root;
  const ProgramRun run = RunSpectrum(root, "--type 'PRINT 6*7' --text --screen " + (root / "s.png").string());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, ::testing::StartsWith("42\n"));
  int width = 0, height = 0;
  EXPECT_FALSE(ReadPngRgb(root / "s.png", width, height).empty());
  EXPECT_EQ(width, 256);
  EXPECT_EQ(height, 192);
  // With the border: 32 pixels round the screen in the border's colour, here
  // the blue of BORDER 1.
  ASSERT_EQ(RunSpectrum(root, "--type 'BORDER 1' --border --screen " + (root / "b.png").string()).exit_code, 0);
  const auto rgb = ReadPngRgb(root / "b.png", width, height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 256);
  ASSERT_FALSE(rgb.empty());
  EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 3), (std::vector<std::uint8_t>{0, 0, 0xD7}));
}

TEST(SpectrumProgram, LoadsATapeOnTheSinclairRom) {
  const auto rom = SpectrumRomPath(SpectrumRom::Sinclair);
  if (!rom) GTEST_SKIP() << kNoSinclairRom;
  TempRoot root;
  const ProgramRun run = RunSpectrum(root, "--rom '" + rom->string() + "' --tape " NIBBLEWIRE_SAMPLES_DIR
                                           "/hello.tap --type 'LOAD \"\"' --text");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Hello from nibblewire!"));
  EXPECT_THAT(run.out, HasSubstr("0 OK, 50:1"));  // the Sinclair ROM's report; OpenSE's says "OK, 50:1"
}

// The TAP's blocks as standard-speed TZX blocks, after a pure tone that no
// ROM block holds, so that the tape is played with its timings.
std::vector<unsigned char> TzxOfTap(const std::vector<unsigned char>& tap) {
  std::vector<unsigned char> tzx = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x12, 0x78, 0x08, 0x00, 0x01};
  for (std::size_t at = 0; at + 2 <= tap.size();) {
    const std::size_t length = tap[at] | tap[at + 1] << 8;
    tzx.insert(tzx.end(), {0x10, 0xE8, 0x03});
    tzx.insert(tzx.end(), tap.begin() + static_cast<std::ptrdiff_t>(at),
               tap.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
  }
  return tzx;
}

// A TZX loads at once, LOAD "" typed for it; --snapshot writes what loaded as
// a Z80 file that libspectrum reads: the program's screen, its border, the
// program itself in RAM.
TEST(SpectrumProgram, LoadsATzxAtOnceAndWritesTheLoadedStateAsAZ80File) {
  TempRoot root;
  const std::string tap = ReadText(NIBBLEWIRE_SAMPLES_DIR "/hello.tap");
  root.WriteFile("hello.tzx", TzxOfTap(std::vector<unsigned char>(tap.begin(), tap.end())));
  const ProgramRun run = RunSpectrum(
      root, "--tape " + (root / "hello.tzx").string() + " --snapshot " + (root / "hello.z80").string() + " --text");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Hello from nibblewire!"));

  const std::string z80 = ReadText(root / "hello.z80");
  libspectrum_init();
  libspectrum_snap* snap = libspectrum_snap_alloc();
  ASSERT_EQ(libspectrum_snap_read(snap, reinterpret_cast<const libspectrum_byte*>(z80.data()), z80.size(),
                                  LIBSPECTRUM_ID_SNAPSHOT_Z80, nullptr),
            LIBSPECTRUM_ERROR_NONE);
  EXPECT_EQ(libspectrum_snap_machine(snap), LIBSPECTRUM_MACHINE_48);
  EXPECT_EQ(libspectrum_snap_out_ula(snap) & 7, 1);  // BORDER 1
  // Page 5 at 0x4000 holds the system variables and the program's text.
  const libspectrum_byte* page = libspectrum_snap_pages(snap, 5);
  const std::string low(reinterpret_cast<const char*>(page), 0x4000);
  EXPECT_THAT(low, HasSubstr("Hello from nibblewire!"));
  libspectrum_snap_free(snap);
}

TEST(SpectrumProgram, EndsWithAReasonWhenItCannotStart) {
  TempRoot root;
  root.WriteFile("short.rom", std::vector<unsigned char>(100));
  struct Case {
    std::string arguments;
    int exit_code;
    std::string says;
  };
  const Case cases[] = {
      {"--rom " + (root / "none.rom").string(), 1, "cannot read the ROM"},
      {"--rom " + (root / "short.rom").string(), 1, "holds 100 bytes"},
      {"--cable " + (root / "no-cable").string(), 1, "start nibblewire-virtual on it first"},
      {"--tape " + (root / "none.tap").string(), 1, "cannot read the tape"},
      {"--frames lots", 64, "--frames"},
      {"--timeout 0.5 --type 'PAUSE 0'", 3, "did not wait for a key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = RunSpectrum(root, c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
}

}  // namespace
}  // namespace nibblewire::testing
