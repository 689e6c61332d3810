// A DosDisk on a throw-away root, with helpers to lay out host entries and
// to list what a search finds.
#pragma once
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_disk.h"
#include "support/tape_server.h"
#include "support/temp_root.h"

namespace nibblewire::testing {

struct DosDiskFixture {
  TempRoot root;
  DosDisk disk{root.path()};

  void File(const std::string& relative, const std::vector<unsigned char>& bytes = {}) const {
    root.WriteFile(relative, bytes);
  }
  void Directory(const std::string& relative) const { std::filesystem::create_directories(root / relative); }
  // Clears every write bit, which DOS shows as read-only.
  void ReadOnly(const std::string& relative) const { ::chmod((root / relative).c_str(), 0555); }
  bool HostHas(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::symlink_status(root / relative));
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
