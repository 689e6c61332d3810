// SPDX-License-Identifier: GPL-3.0-or-later
// The host file system on POSIX calls, confined to one root directory. Every
// path is walked from a descriptor of the root one component at a time, each
// symbolic link read and followed by the walk itself, so that no link, however
// it is chained or swapped in meanwhile, leads a request outside the root.
#pragma once
#include <filesystem>
#include <string>

#include "host/host_file_system.h"
#include "host/path_walk.h"

namespace nibblewire {

class PosixFileSystem final : public HostFileSystem {
 public:
  // root: resolved once, here. A root that cannot be opened makes every call
  // fail with the reason it could not.
  explicit PosixFileSystem(const std::filesystem::path& root);
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  const std::filesystem::path& root() const { return root_; }

  HostResult<HostDirectoryEntries> ListDirectory(std::string_view path) override;
  HostResult<HostStatus> Status(std::string_view path) override;
  HostResult<HostStatus> KindAndStamp(std::string_view path) override;
  HostResult<int> Open(std::string_view path, HostOpen how) override;
  HostTransfer ReadAt(int handle, std::int64_t offset, std::span<std::uint8_t> bytes) override;
  HostTransfer WriteAt(int handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override;
  HostResult<std::int64_t> Size(int handle) override;
  HostResult<HostStamp> StampOf(int handle) override;
  HostError Close(int handle) override;
  HostError Unlink(std::string_view path) override;
  HostError MakeDirectory(std::string_view path) override;
  HostError RemoveDirectory(std::string_view path) override;
  HostError Rename(std::string_view from, std::string_view to) override;
  bool SameFile(int handle, std::string_view path) override;
  bool HasName(int handle) override;
  HostResult<int> Duplicate(int handle) override;
  HostError Truncate(int handle, std::int64_t length) override;
  HostError LockExclusive(int handle, LockWait wait) override;
  HostError Unlock(int handle) override;
  HostError Flush(int handle) override;
  int SignalSafeDescriptor(int handle) const override { return handle; }

 private:
  struct Beneath;
  HostResult<Beneath> Walk(std::string_view path, FinalLink final_link) const;
  HostResult<HostStatus> StatusOf(std::string_view path, bool ask_write);

  std::filesystem::path root_;
  std::string root_text_;  // root_ as text, for absolute link targets
  int root_descriptor_ = -1;
  HostError root_error_ = 0;  // why the root could not be opened
  long tick_nanoseconds_ = 0;  // the granularity of the host's file times
};

}  // namespace nibblewire
