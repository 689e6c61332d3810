// SPDX-License-Identifier: GPL-3.0-or-later
// A DosDisk on a throw-away root, over either host backend: the POSIX one on
// a temporary directory, or the in-memory one. Helpers lay out host entries
// as the PC's user would, and list what a search finds.
#pragma once
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_disk.h"
#include "host/posix_file_system.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/tape_server.h"
#include "tests/support/temp_root.h"

namespace nibblewire::testing {

enum class Backend { Posix, Memory };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Posix ? "Posix" : "Memory";
}

struct DosDiskFixture {
  explicit DosDiskFixture(Backend backend_in = Backend::Posix) : backend(backend_in) {}

  Backend backend;
  TempRoot root;
  MemoryFileSystem memory;
  PosixFileSystem posix{root.path()};
  DosDisk disk{backend == Backend::Posix ? static_cast<HostFileSystem&>(posix) : memory};

  void File(const std::string& relative, const std::vector<unsigned char>& bytes = {}) {
    if (backend == Backend::Posix) {
      root.WriteFile(relative, bytes);
    } else {
      memory.AddFile(relative, bytes);
    }
  }
  void Directory(const std::string& relative) {
    if (backend == Backend::Posix) {
      std::filesystem::create_directories(root / relative);
    } else {
      memory.AddDirectory(relative);
    }
  }
  // A fifo: an entry that DOS neither lists nor opens.
  void Fifo(const std::string& relative) {
    if (backend == Backend::Posix) {
      ::mkfifo((root / relative).c_str(), 0666);
    } else {
      memory.AddOther(relative);
    }
  }
  // The backend under test, for what the DOS layer asks of it.
  HostFileSystem& host() { return backend == Backend::Posix ? static_cast<HostFileSystem&>(posix) : memory; }
  // The root's own path as the host names it: an absolute link target
  // beneath it stays inside.
  std::string RootPath() const {
    return backend == Backend::Posix ? posix.root().string() : std::string(kMemoryRootPath);
  }
  // A symbolic link; an absolute target is a path of the host (RootPath).
  void Link(const std::string& relative, const std::string& target) {
    if (backend == Backend::Posix) {
      std::filesystem::create_symlink(target, root / relative);
    } else {
      memory.AddLink(relative, target);
    }
  }
  // Clears every write bit, which DOS shows as read-only.
  void ReadOnly(const std::string& relative) {
    if (backend == Backend::Posix) {
      ::chmod((root / relative).c_str(), 0555);
    } else {
      memory.SetPermissions(relative, 0400);
    }
  }
  void RemoveHost(const std::string& relative) {
    if (backend == Backend::Posix) {
      std::filesystem::remove_all(root / relative);
    } else {
      memory.Remove(relative);
    }
  }
  bool HostHas(const std::string& relative) const {
    if (backend == Backend::Memory) return memory.Has(relative);
    return std::filesystem::exists(std::filesystem::symlink_status(root / relative));
  }
  bool IsHostDirectory(const std::string& relative) const {
    if (backend == Backend::Memory) return memory.IsDirectory(relative);
    return std::filesystem::is_directory(root / relative);
  }
  std::vector<unsigned char> HostBytes(const std::string& relative) const {
    return backend == Backend::Posix ? root.ReadFile(relative) : memory.Bytes(relative);
  }

  // Every match of a search: name and attribute byte, in the order found.
  std::vector<std::pair<std::string, int>> Find(std::string_view pattern, std::uint8_t mask) {
    std::vector<std::pair<std::string, int>> found;
    DosSearch search;
    for (auto entry = disk.FindFirst(pattern, mask, search); entry; entry = disk.FindNext(search)) {
      found.emplace_back(entry->name, entry->attribute);
    }
    return found;
  }
};

// A fixture of a DOS test that runs over both backends.
class DosOverBackends : public ::testing::TestWithParam<Backend>, public DosDiskFixture {
 protected:
  DosOverBackends() : DosDiskFixture(GetParam()) {}
};

// One operation that must fail, and the DOS number it must fail with.
struct Refusal {
  const char* what;
  std::function<void()> action;
  int code;
};

inline void ExpectRefusals(std::span<const Refusal> refusals) {
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    EXPECT_EQ(FileErrorCodeOf(refusal.action), refusal.code);
  }
}

}  // namespace nibblewire::testing
