// SPDX-License-Identifier: GPL-3.0-or-later
// Proves start-up, the command loop's letters and shut-down in-process: the
// scratch directory and file made (a stale scratch file emptied), the port
// opened before the screen or the disk is touched, letters that name no request
// and lower-case letters, X ending with 0 and the scratch file gone, the
// failures that end the run with FileError, and what the console writes on a
// terminal and off one.
#include "server/command_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dos/file_error.h"
#include "spectrum_side/simulated_spectrum.h"
#include "tests/support/temp_root.h"

namespace nibblewire {
namespace {

using testing::TempRoot;
namespace fs = std::filesystem;

// One run of the server in a root of its own, on a Spectrum that sends the
// given letters, with its console on a file.
class ServerRun {
 public:
  ServerRun() : console_file_(std::tmpfile()) {}
  ~ServerRun() { std::fclose(console_file_); }

  // Returns the exit code; LinkStalled when the letters run out first.
  int Run(const std::string& letters, bool terminal = false) {
    spectrum.Send(std::vector<std::uint8_t>(letters.begin(), letters.end()));
    Console console(console_file_, terminal);
    return RunServer({first_argument, root.path(),
                      [this](std::uint16_t link_port) -> std::unique_ptr<Port> {
                        opened_port = link_port;
                        if (port_fails) throw PortUnavailable("cannot reach the printer port at 0x3E8: test");
                        return std::make_unique<BorrowedPort>(spectrum);
                      },
                      &console});
  }
  std::string ConsoleOutput() {
    std::fflush(console_file_);
    std::rewind(console_file_);
    std::string text;
    for (int c; (c = std::fgetc(console_file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }
  std::size_t PortAccesses() const { return spectrum.writes() + spectrum.reads(); }

  TempRoot root;
  SimulatedSpectrum spectrum;
  const char* first_argument = nullptr;
  bool port_fails = false;
  std::uint16_t opened_port = 0;

 private:
  std::FILE* console_file_;
};

// Each letter the server reads costs the handshake's 9 port accesses; any more
// would mean that something was sent.
constexpr std::size_t kAccessesPerLetter = 9;

TEST(ServerRun, XEndsWithZeroAndRemovesTheScratchFile) {
  for (const char* letters : {"X", "x"}) {
    SCOPED_TRACE(letters);
    ServerRun run;
    EXPECT_EQ(run.Run(letters), 0);
    EXPECT_TRUE(fs::is_directory(run.root / "TEMP"));
    EXPECT_TRUE(fs::is_empty(run.root / "TEMP"));
    EXPECT_EQ(run.PortAccesses(), kAccessesPerLetter);
    EXPECT_EQ(run.spectrum.data_register(), 8);  // the low nibble of 'X' and of 'x'
  }
}

TEST(ServerRun, ServesWithAnEmptyScratchFileInTemp) {
  ServerRun fresh;
  EXPECT_THROW(fresh.Run("Q"), LinkStalled);  // stopped while serving
  EXPECT_EQ(fs::file_size(fresh.root / "TEMP/UNKNOWN"), 0u);

  ServerRun stale;
  stale.root.WriteFile("TEMP/UNKNOWN", {1, 2, 3});  // left by a run that ended on an error
  EXPECT_THROW(stale.Run("Q"), LinkStalled);
  EXPECT_EQ(fs::file_size(stale.root / "TEMP/UNKNOWN"), 0u);

  ServerRun lower_case;  // the search finds "temp" whatever its case: no second directory
  fs::create_directory(lower_case.root / "temp");
  EXPECT_THROW(lower_case.Run("Q"), LinkStalled);
  EXPECT_EQ(fs::file_size(lower_case.root / "temp/UNKNOWN"), 0u);
  EXPECT_FALSE(fs::exists(lower_case.root / "TEMP"));
}

TEST(ServerRun, IgnoresLettersThatNameNoRequestAndTakesLowerCaseAsCapitals) {
  // Q, a digit, a blank and '@' are no requests; l is L, which does nothing
  // while the ScratchTape (its name ends in "n") is current; x ends.
  const std::string letters = "Q7 @lLx";
  ServerRun run;
  EXPECT_EQ(run.Run(letters), 0);
  EXPECT_EQ(run.PortAccesses(), kAccessesPerLetter * letters.size());
  EXPECT_TRUE(run.spectrum.Finished());
}

TEST(ServerRun, OpensTheSelectedPortBeforeTheScreenOrTheDiskIsTouched) {
  ServerRun run;
  run.first_argument = "3";
  run.port_fails = true;
  EXPECT_THROW(run.Run("X", /*terminal=*/true), PortUnavailable);
  EXPECT_EQ(run.opened_port, 0x3E8);
  EXPECT_EQ(run.ConsoleOutput(), "");  // the port's message is not cleared away
  EXPECT_TRUE(fs::is_empty(run.root.path()));
  EXPECT_EQ(run.PortAccesses(), 0u);
}

// The failures that end start-up, each with its number for the report.
TEST(ServerRun, EndsWithFileErrorWhenTheScratchFileCannotBeMade) {
  struct Case {
    const char* name;
    void (*prepare)(const TempRoot& root);
    int code;
  };
  const Case cases[] = {
      {"TEMP is a plain file: found, so no directory is made, and creating the file fails",
       [](const TempRoot& root) { root.WriteFile("TEMP", {'x'}); }, kPathNotFound},
      {"TEMP cannot be written in a folder that can: creating the file fails",
       [](const TempRoot& root) {
         fs::create_directory(root / "TEMP");
         fs::permissions(root / "TEMP", fs::perms::owner_write, fs::perm_options::remove);
       },
       kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerRun run;
    c.prepare(run.root);
    try {
      run.Run("X");
      ADD_FAILURE() << "the server started";
    } catch (const FileError& failure) {
      EXPECT_EQ(failure.code(), c.code);
    }
    EXPECT_EQ(run.PortAccesses(), 0u);
  }
}

// A root the server may not write is served write-protected, with the
// scratch tape elsewhere, unless a TEMP there that it may write holds the
// scratch tape as before; O of a new image shows which.
TEST(ServerRun, ARootItMayNotWriteIsWriteProtectedUnlessItsTempMayBeWritten) {
  struct Case {
    const char* name;
    bool writable_temp;
    int code;
  };
  for (const Case& c : {Case{"no TEMP", false, kWriteProtected}, Case{"a TEMP it may write", true, kAccessDenied}}) {
    SCOPED_TRACE(c.name);
    ServerRun run;
    if (c.writable_temp) fs::create_directory(run.root / "TEMP");
    fs::permissions(run.root.path(), fs::perms::owner_write, fs::perm_options::remove);
    try {
      run.Run(std::string("O\x03\x00NEWX", 7));
      ADD_FAILURE() << "O of a new image was served";
    } catch (const FileError& failure) {
      EXPECT_EQ(failure.code(), c.code);
    }
    EXPECT_EQ(fs::exists(run.root / "TEMP"), c.writable_temp);
  }
}

TEST(ServerRun, ConsoleBlanksTheScreenOnATerminalAndWritesNothingElsewhere) {
  ServerRun terminal;
  EXPECT_EQ(terminal.Run("X", /*terminal=*/true), 0);
  EXPECT_EQ(terminal.ConsoleOutput(),
            "\x1b[2J\x1b[H"  // start: the screen cleared in the colours it has
            "\x1b[30m"       // foreground 0, black
            "\x1b[40m"       // background 0, black
            "\x1b[2J\x1b[H"  // cleared black
            "\x1b[2J\x1b[H"  // cleared once more, after the scratch file is opened
            "\x1b[0m"        // X: white text, which on a terminal is its own colours
            "\x1b[2J\x1b[H");  // cleared in them

  ServerRun file;
  EXPECT_EQ(file.Run("X", /*terminal=*/false), 0);
  EXPECT_EQ(file.ConsoleOutput(), "");
}

}  // namespace
}  // namespace nibblewire
