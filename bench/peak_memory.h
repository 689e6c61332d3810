// SPDX-License-Identifier: GPL-3.0-or-later
// The process's peak resident memory, for benchmarks that report how much a
// run made it grow.
#pragma once
#include <fstream>
#include <string>

namespace nibblewire {

// VmHWM of /proc/self/status in kB; 0 where it cannot be read.
inline long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

}  // namespace nibblewire
