// SPDX-License-Identifier: GPL-3.0-or-later
// For benchmark programs: a throw-away directory served as drive C, with one
// file in it open as the CurrentTape on the given port, removed afterwards.
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/dos_disk.h"
#include "port/port.h"
#include "state/server_state.h"

namespace nibblewire {

class ServedDirectory {
 public:
  ServedDirectory(Port& port, const std::string& name, const std::vector<std::uint8_t>& file)
      : root_(MakeRoot()), disk_(root_), state(port, disk_) {
    std::ofstream(root_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    state.CurrentTape.name = name;
    OpenCurrentTapeFile(state);
  }
  ~ServedDirectory() {
    state.CurrentTape.file.Close();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ServedDirectory(const ServedDirectory&) = delete;
  ServedDirectory& operator=(const ServedDirectory&) = delete;
  // The host path of a file in the served directory.
  std::filesystem::path HostPath(const std::string& name) const { return root_ / name; }

 private:
  static std::filesystem::path MakeRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nibblewire-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }
  std::filesystem::path root_;
  DosDisk disk_;

 public:
  ServerState state;
};

}  // namespace nibblewire
