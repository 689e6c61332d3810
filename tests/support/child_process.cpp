// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "port/server_claim.h"

// Starts programs with posix_spawn and then follows them by pid, either to their end, to the lock
// on a cable file, or for the processor time used. Nothing is kept here between calls, so the
// caller holds the pid until AwaitChild has reaped it. Both waits poll every 2 ms against a
// steady-clock deadline. ProcessorSeconds has to come before the reaping, as the /proc entry goes
// with it.
extern char** environ;

namespace nibblewire::testing {

pid_t SpawnChild(const std::vector<std::string>& words, const ChildPlace& place) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order added, so relative output paths below are
  // resolved in the new directory.
  if (!place.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, place.directory.c_str());
  if (!place.standard_output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, place.standard_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!place.standard_error.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, place.standard_error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // argv needs writable char pointers; they point into copies, which must not change or go away
  // before the spawn.
  std::vector<std::string> copies = words;
  std::vector<char*> argv;
  for (std::string& word : copies) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, and no PATH search is made for argv[0].
  const int result = copies.empty() ? EINVAL : ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) throw std::runtime_error("cannot start " + (words.empty() ? std::string("nothing") : words[0]));
  return pid;
}

std::optional<int> AwaitChild(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return std::nullopt;  // not ours, or reaped already
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool AwaitServerOnCable(const std::filesystem::path& cable, pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The cable is made a moment before the server claims it: a side that
  // attached in between would take the server's own start for no server.
  int descriptor = -1;
  bool held = false;
  while (!held && std::chrono::steady_clock::now() <= deadline) {
    if (descriptor < 0) descriptor = ::open(cable.c_str(), O_RDONLY | O_CLOEXEC);
    // A lock held by another process does not count; an opened descriptor is kept for the next
    // rounds.
    held = descriptor >= 0 && FlockHolder(descriptor) == pid;
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (descriptor >= 0) ::close(descriptor);
  return held;
}

// Fields 14 and 15 of /proc/PID/stat, utime and stime in clock ticks,
// counted after the parenthesised name (which may hold blanks).
double ProcessorSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat", std::ios::binary);
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t name_end = stat.rfind(')');
  // A process already reaped leaves the text empty, which ends here as 0.
  if (name_end == std::string::npos) return 0;
  // Skips the parenthesis and the blank, so the first word read is field 3.
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; fields >> field && index <= 15; ++index) {
    if (index >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace nibblewire::testing
