// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes for tests and benchmarks: a program started with its
// words in a directory, its standard output and error sent to files, and
// its end awaited with a bound, so that a run that goes wrong fails and
// never hangs. Every test and benchmark that starts a program starts it here.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nibblewire::testing {

// Where a child runs and where its output goes; an empty path leaves the
// directory or the stream as this process has it.
struct ChildPlace {
  std::filesystem::path directory;
  std::filesystem::path standard_output;  // made or emptied; "/dev/null" to drop it
  std::filesystem::path standard_error;
};

// Starts words[0] with the words as its arguments; throws std::runtime_error
// when the program cannot be started.
pid_t SpawnChild(const std::vector<std::string>& words, const ChildPlace& place = {});

// The child's exit code (128 + the signal that ended it), or nothing when it
// did not end within the time-out: it is then killed and reaped.
std::optional<int> AwaitChild(pid_t pid, std::chrono::milliseconds timeout);

// Waits until the server process pid has made the cable file and holds its
// claim on it, the moment from which a Spectrum side may attach; false when
// that did not happen within the time-out.
bool AwaitServerOnCable(const std::filesystem::path& cable, pid_t pid, std::chrono::milliseconds timeout);

// The processor time the process has taken so far (user and system), in seconds.
double ProcessorSeconds(pid_t pid);

}  // namespace nibblewire::testing
