// SPDX-License-Identifier: GPL-3.0-or-later
// A progress bar on standard error for transfers that take a while: it shows
// itself only once a transfer has run for a second, and only when given a
// terminal to draw on; it clears its line when the transfer is over.
#pragma once
#include <chrono>
#include <cstdio>
#include <string>

namespace nibblewire::client {

class ProgressBar {
 public:
  // out nullptr: no bar at all.
  ProgressBar(std::FILE* out, std::string label);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(std::size_t done, std::size_t total);

 private:
  std::FILE* out_;
  std::string label_;
  std::chrono::steady_clock::time_point start_;
  bool drawn_ = false;
};

}  // namespace nibblewire::client
