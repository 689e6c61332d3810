// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/progress_bar.h"

namespace nibblewire::client {
namespace {
// An update sooner than this after construction draws nothing, so a short transfer shows no bar.
constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr int kBarWidth = 40;
}  // namespace

ProgressBar::ProgressBar(std::FILE* out, std::string label)
    : out_(out), label_(std::move(label)), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
  // Stays false when out_ is null, so the calls below never get a null stream.
  if (drawn_) {
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
  }
}

void ProgressBar::Update(std::size_t done, std::size_t total) {
  if (out_ == nullptr || total == 0) return;
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  if (elapsed < kQuietTime) return;
  // Multiplying first keeps the integer division from truncating to 0: 512 of 2048 bytes gives
  // 20480 / 2048 = 10 marks.
  const int filled = static_cast<int>(done * kBarWidth / total);
  const double seconds = std::chrono::duration<double>(elapsed).count();
  std::fprintf(out_, "\r%s [%-*s] %zu/%zu bytes, %.0f bytes/s", label_.c_str(), kBarWidth,
               std::string(static_cast<std::size_t>(filled), '#').c_str(), done, total,
               static_cast<double>(done) / seconds);
  // The line has no newline, so a line-buffered stream would hold it back.
  std::fflush(out_);
  drawn_ = true;
}

}  // namespace nibblewire::client
