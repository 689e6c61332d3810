// SPDX-License-Identifier: GPL-3.0-or-later
// A throw-away directory for one test: drive C's root for a DosDisk or a
// server process, removed with everything in it when the test ends.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace nibblewire::testing {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

  // Writes a host file below the root, making its directories.
  void WriteFile(const std::string& relative, const std::vector<unsigned char>& bytes) const;
  std::vector<unsigned char> ReadFile(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace nibblewire::testing
