// SPDX-License-Identifier: GPL-3.0-or-later
// A server process for end-to-end tests: nibblewire-virtual started in a
// directory on a cable file, its standard error kept, its end awaited with a
// time-out (after which it is killed and the test fails, never hangs).
// Its standard output is kept in a file too.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nibblewire::testing {

class ServerProcess {
 public:
  // Starts program with arguments in directory; stdout and stderr go to files beside it.
  ServerProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& directory);
  ~ServerProcess();  // kills a process that is still running
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The exit code, or nothing when it did not end in time (it is then killed).
  // A process killed by a signal gives 128 + the signal.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void Interrupt();  // SIGINT
  std::string StandardError() const;
  std::string StandardOutput() const;
  pid_t pid() const { return pid_; }
  // The processor time it has taken so far (user and system), in seconds.
  double ProcessorSeconds() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path stderr_path_;
  std::filesystem::path stdout_path_;
  std::optional<int> exit_code_;
};

// Waits until the file exists (the cable a server makes at start); false
// when it did not come within the time-out.
bool AwaitFile(const std::filesystem::path& path, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Starts nibblewire-virtual CABLE [port] in the directory.
ServerProcess StartVirtualServer(const std::filesystem::path& directory, const std::filesystem::path& cable,
                                 const std::vector<std::string>& extra_arguments = {});

}  // namespace nibblewire::testing
