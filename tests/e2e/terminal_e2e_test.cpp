// SPDX-License-Identifier: GPL-3.0-or-later
// Proves that nibblewire-virtual gives a terminal its own colours back
// however it ends: after X, after a run-time report, after Ctrl-C and after
// SIGTERM, its last bytes on the terminal are the reset to the terminal's
// own colours (then, after X, the clear); that its --verbose lines can be
// read on the screen it blanks and carry no escape a Spectrum sent; that a
// server in the background leaves the shell's screen alone; and that a
// start-up in a folder the server may not write names the host's reason and
// the path on the line after the report.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "spectrum_side/cable_spectrum.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_root.h"

extern char** environ;

namespace nibblewire::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
namespace fs = std::filesystem;
constexpr std::chrono::seconds kTimeout(20);

enum class End { Quit, Report, Interrupt, Terminate };

// How the server meets its terminal: standard error on the terminal too or
// not, and in the terminal's foreground process group or in a group of its
// own behind another one, as a shell's "&" starts it.
struct TerminalSetup {
  std::vector<std::string> extra_arguments;
  bool errors_on_terminal = false;
  bool in_background = false;
  std::function<void(CableSpectrum&)> requests;  // before the run ends
};

// nibblewire-virtual with its standard output on a terminal (a pty) that
// is its controlling terminal; returns what it wrote there and its exit
// code (128 + a signal).
struct TerminalRun {
  std::string output;
  int exit_code = -1;
};

TerminalRun RunOnTerminal(const TempRoot& root, End end, const TerminalSetup& setup = {}) {
  const fs::path cable = root.path().parent_path() / "cable";
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ::grantpt(master);
  ::unlockpt(master);
  const std::string slave = ::ptsname(master);
  std::vector<std::string> words = {NIBBLEWIRE_VIRTUAL_PROGRAM};
  words.insert(words.end(), setup.extra_arguments.begin(), setup.extra_arguments.end());
  words.push_back(cable.string());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string directory = root.path().string();
  CableSpectrum spectrum(cable, kTimeout);
  TerminalRun run;
  // Between fork and exec only async-signal-safe calls. The child leads a
  // session of its own with the pty as its controlling terminal; in the
  // background case it stays in the foreground itself and runs the server
  // in a new process group, ending with the server's exit status.
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::setsid();
    const int terminal = ::open(slave.c_str(), O_RDWR);
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) ::_exit(126);
    const pid_t server = setup.in_background ? ::fork() : 0;
    if (server > 0) {
      int status = 0;
      ::waitpid(server, &status, 0);
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    if (setup.in_background) ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(terminal, 1);
    ::dup2(setup.errors_on_terminal ? terminal : null, 2);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  if (end != End::Report) spectrum.SendByte('Q');  // serving, the screen black
  if (setup.requests) setup.requests(spectrum);
  if (end == End::Quit) spectrum.SendByte('X');
  if (end == End::Interrupt) ::kill(pid, SIGINT);
  if (end == End::Terminate) ::kill(pid, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) run.output.append(buffer, buffer + got);
  ::close(master);
  return run;
}

TEST(TerminalColours, EveryEndGivesTheTerminalItsOwnColoursBack) {
  struct Case {
    const char* name;
    End end;
    int exit_code;
    const char* last_bytes;
  };
  const Case cases[] = {
      {"X", End::Quit, 0, "\x1b[0m\x1b[2J\x1b[H"},
      {"a run-time report", End::Report, 3, "\x1b[0m"},
      {"Ctrl-C", End::Interrupt, 255, "\x1b[0m"},
      {"SIGTERM", End::Terminate, 128 + SIGTERM, "\x1b[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    if (c.end == End::Report) root.WriteFile("TEMP", {'x'});  // the scratch file cannot be made
    const TerminalRun run = RunOnTerminal(root, c.end);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_THAT(run.output, EndsWith(c.last_bytes));
    if (c.end != End::Report) {
      EXPECT_THAT(run.output, HasSubstr("\x1b[30m\x1b[40m")) << "the screen was black";
    }
  }
}

// With standard error on the terminal it blanks, each --verbose line is
// written in the terminal's own colours and the black comes back after it;
// a name the Spectrum sent reaches the terminal escaped, so that no escape
// of its own takes effect there.
TEST(TerminalColours, VerboseLinesOnTheBlankedTerminalCanBeRead) {
  TempRoot root;
  TerminalSetup setup;
  setup.extra_arguments = {"--verbose"};
  setup.errors_on_terminal = true;
  setup.requests = [](CableSpectrum& spectrum) {
    spectrum.SendByte('E');
    spectrum.SendText("\x1b]0;owned\x07");  // a title change on most terminals
  };
  const TerminalRun run = RunOnTerminal(root, End::Quit, setup);
  EXPECT_EQ(run.exit_code, 0);
  const std::string black = "\x1b[30m\x1b[40m";
  // The terminal turns each newline into CR LF.
  EXPECT_THAT(run.output, HasSubstr("\x1b[0mnibblewire: letter 0x51: no request, ignored\r\n" + black));
  EXPECT_THAT(run.output, HasSubstr("\x1b[0mnibblewire: E \"\\x1b]0;owned\\x07.tap\": not found\r\n" + black));
  EXPECT_THAT(run.output, HasSubstr("\x1b[0mnibblewire: X\r\n" + black + "\x1b[0m\x1b[2J\x1b[H"));
  EXPECT_THAT(run.output, Not(HasSubstr("\x1b]"))) << "the Spectrum's escape reached the terminal";
}

// A server started in the background of a shell (its process group is not
// the terminal's foreground one) writes no colour and no clear to the
// shell's screen, and its lines come plain.
TEST(TerminalColours, AServerInTheBackgroundLeavesTheShellsScreenAlone) {
  TempRoot root;
  TerminalSetup setup;
  setup.extra_arguments = {"--verbose"};
  setup.errors_on_terminal = true;
  setup.in_background = true;
  const TerminalRun run = RunOnTerminal(root, End::Quit, setup);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "nibblewire: letter 0x51: no request, ignored\r\n"
            "nibblewire: X\r\n");
}

TEST(StartUpReason, AFolderTheServerMayNotWriteIsNamedAfterTheReport) {
  TempRoot root;  // written, but not its TEMP
  fs::create_directory(root / "TEMP");
  ::chmod((root / "TEMP").c_str(), 0555);
  ServerProcess server = StartVirtualServer(root.path(), root.path().parent_path() / "cable");
  EXPECT_EQ(server.Wait(kTimeout), 5);
  EXPECT_THAT(server.StandardError(), MatchesRegex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}!\r\n"
                                                   "nibblewire: cannot create TEMP/UNKNOWN in the served folder: "
                                                   "permission denied \\(DOS 5, access denied\\)\n"));
  ::chmod((root / "TEMP").c_str(), 0755);
}

}  // namespace
}  // namespace nibblewire::testing
