// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/server_process.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/child_process.h"

namespace nibblewire::testing {

// Runs a server program as a child process for a test and captures what it prints. The constructor
// starts it with both output streams going to files beside the given directory, not in it, named
// by process id and clock so that servers do not share them. Wait collects the exit code, and the
// destructor ends a server still running and deletes the files, so output must be read before
// then.
ServerProcess::ServerProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& directory)
    : stderr_path_(directory.parent_path() /
                   ("server-stderr-" + std::to_string(::getpid()) + "-" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".txt")) {
  // The two names differ only at the end: a name ending in .txt becomes one ending in .stdout.txt.
  stdout_path_ = stderr_path_;
  stdout_path_.replace_extension(".stdout.txt");
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  pid_ = SpawnChild(words, {directory, stdout_path_, stderr_path_});
}

ServerProcess::~ServerProcess() {
  // A zero bound ends a child that is still running. One already reaped is skipped, as its id may
  // belong to another process by now.
  if (!exit_code_ && pid_ > 0) AwaitChild(pid_, std::chrono::milliseconds(0));
  // The overloads that take an error code do not throw, which a destructor must not do.
  std::error_code ignored;
  std::filesystem::remove(stderr_path_, ignored);
  std::filesystem::remove(stdout_path_, ignored);
}

// The first result is final: later calls return it at once, and an empty one means the server had
// to be killed.
std::optional<int> ServerProcess::Wait(std::chrono::milliseconds timeout) {
  if (exit_code_ || pid_ < 0) return exit_code_;
  exit_code_ = AwaitChild(pid_, timeout);
  if (!exit_code_) pid_ = -1;  // killed at the bound and reaped
  return exit_code_;
}

void ServerProcess::Interrupt() { ::kill(pid_, SIGINT); }

namespace {
// A file that cannot be opened reads as an empty string.
std::string WholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

std::string ServerProcess::StandardError() const { return WholeFile(stderr_path_); }

// The qualifier is needed because this member's name hides the free function.
double ServerProcess::ProcessorSeconds() const { return testing::ProcessorSeconds(pid_); }
std::string ServerProcess::StandardOutput() const { return WholeFile(stdout_path_); }

bool AwaitFile(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Existence is tested before the deadline, so even a zero timeout finds a file already there.
  // The file may still be incomplete.
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

ServerProcess StartVirtualServer(const std::filesystem::path& directory, const std::filesystem::path& cable,
                                 const std::vector<std::string>& extra_arguments) {
  std::vector<std::string> arguments = {cable.string()};
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  return ServerProcess(NIBBLEWIRE_VIRTUAL_PROGRAM, arguments, directory);
}

}  // namespace nibblewire::testing
