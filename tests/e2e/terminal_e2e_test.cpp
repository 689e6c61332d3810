// Proves that nibblewire-virtual gives a terminal its own colours back
// however it ends: after X, after a run-time report, after Ctrl-C and after
// SIGTERM, its last bytes on the terminal are the reset to the terminal's
// own colours (then, after X, the clear); and that a start-up in a folder
// the server may not write names the host's reason and the path on the line
// after the report.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "spectrum_side/cable_spectrum.h"
#include "support/server_process.h"
#include "support/temp_root.h"

extern char** environ;

namespace nibblewire::testing {
namespace {

using ::testing::EndsWith;
using ::testing::MatchesRegex;
namespace fs = std::filesystem;
constexpr std::chrono::seconds kTimeout(20);

enum class End { Quit, Report, Interrupt, Terminate };

// nibblewire-virtual with its standard output on a terminal (a pty);
// returns what it wrote there and its exit code (128 + a signal).
struct TerminalRun {
  std::string output;
  int exit_code = -1;
};

TerminalRun RunOnTerminal(const TempRoot& root, End end) {
  const fs::path cable = root.path().parent_path() / "cable";
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ::grantpt(master);
  ::unlockpt(master);
  const std::string slave = ::ptsname(master);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, root.path().c_str());
  posix_spawn_file_actions_addopen(&actions, 1, slave.c_str(), O_WRONLY | O_NOCTTY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = NIBBLEWIRE_VIRTUAL_PROGRAM, cable_name = cable.string();
  char* argv[] = {program.data(), cable_name.data(), nullptr};
  CableSpectrum spectrum(cable, kTimeout);
  pid_t pid = -1;
  TerminalRun run;
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  if (end != End::Report) spectrum.SendByte('Q');  // serving, the screen black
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
      EXPECT_THAT(run.output, ::testing::HasSubstr("\x1b[30m\x1b[40m")) << "the screen was black";
    }
  }
}

TEST(StartUpReason, AFolderTheServerMayNotWriteIsNamedAfterTheReport) {
  TempRoot root;
  ::chmod(root.path().c_str(), 0555);
  ServerProcess server = StartVirtualServer(root.path(), root.path().parent_path() / "cable");
  EXPECT_EQ(server.Wait(kTimeout), 5);
  EXPECT_THAT(server.StandardError(), MatchesRegex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}!\r\n"
                                                   "nibblewire: cannot make TEMP in the served folder: "
                                                   "permission denied \\(DOS 5, access denied\\)\n"));
  ::chmod(root.path().c_str(), 0755);
}

}  // namespace
}  // namespace nibblewire::testing
