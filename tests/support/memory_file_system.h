// SPDX-License-Identifier: GPL-3.0-or-later
// A host file system held in memory, for tests: a tree of directories,
// regular files, symbolic links and entries of other kinds, each with the
// owner's read and write permission bits. It keeps a log of every access
// and injects faults: the next operation on a path fails with a given error,
// or runs an action first (a file removed between a search and its open).
// Paths are walked by the walk the POSIX backend walks them with, an
// absolute link target counting only beneath kMemoryRootPath, which stands
// for the root's own path.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_file_system.h"
#include "host/path_walk.h"

namespace nibblewire {

inline constexpr std::string_view kMemoryRootPath = "/served";

class MemoryFileSystem final : public HostFileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  // The tree, laid out as the PC's user would change it from outside: the
  // directories on the way are made, and each change moves the stamp of the
  // directory that holds the entry.
  void AddFile(std::string_view path, std::vector<std::uint8_t> bytes = {});
  void AddDirectory(std::string_view path);
  void AddLink(std::string_view path, std::string_view target);
  void AddOther(std::string_view path);  // a fifo, a device or a socket
  // Owner permission bits: read 0400, write 0200 (others are not kept).
  void SetPermissions(std::string_view path, unsigned mode);
  void Remove(std::string_view path);  // an entry, with all below it
  bool Has(std::string_view path) const;
  bool IsDirectory(std::string_view path) const;
  std::vector<std::uint8_t> Bytes(std::string_view path) const;
  std::vector<std::string> Names(std::string_view directory) const;  // in byte order

  // One access: what was asked, the path (for a handle, the path it was
  // opened by), and for reads and writes the offset and length.
  struct Access {
    // list, status, open, read, write, size, truncate, close, unlink, mkdir,
    // rmdir, rename, same, lock, unlock, flush
    std::string operation;
    std::string path;
    std::int64_t offset = 0;
    std::size_t length = 0;
  };
  const std::vector<Access>& log() const { return log_; }
  void ClearLog() { log_.clear(); }

  // The next operation (any when operation is empty) on path fails with error.
  void FailNext(std::string operation, std::string path, HostError error);
  // The next operation on path runs action first.
  void BeforeNext(std::string operation, std::string path, std::function<void()> action);
  // Writes beyond this many bytes of a file stop there with EFBIG.
  void LimitFileSize(std::int64_t bytes) { file_size_limit_ = bytes; }
  // Opens beyond this many handles at once fail with EMFILE.
  void LimitHandles(std::size_t handles) { handle_limit_ = handles; }
  std::size_t OpenHandles() const { return handles_.size(); }
  // A host clock that stands still, as within one tick of a coarse clock:
  // changes leave the stamps as they were, and stamps read meanwhile have
  // not settled.
  void StopClock(bool stopped) { clock_stopped_ = stopped; }

  HostResult<HostDirectoryEntries> ListDirectory(std::string_view path) override;
  HostResult<HostStatus> Status(std::string_view path) override;
  HostResult<HostStatus> KindAndStamp(std::string_view path) override { return Status(path); }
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
  // One thread cannot wait for a lock that another open file holds: that
  // wait fails with EDEADLK, as the host refuses a wait that would never end.
  HostError LockExclusive(int handle, LockWait wait) override;
  HostError Unlock(int handle) override;
  HostError Flush(int handle) override;
  int SignalSafeDescriptor(int /*handle*/) const override { return -1; }

  struct Node;

 private:
  struct Located;
  class NodeSteps;
  struct Fault {
    std::string operation;
    std::string path;
    HostError error = 0;
    std::function<void()> action;
  };
  HostError Enter(std::string_view operation, std::string_view path, std::int64_t offset = 0, std::size_t length = 0);
  HostResult<Located> Walk(std::string_view path, FinalLink final_link) const;
  Node* Make(std::string_view path, int kind);
  void Touch(Node& directory);

  std::shared_ptr<Node> root_;
  struct OpenFile {
    std::shared_ptr<Node> node;
    std::string path;
    bool read_only = false;  // opened with HostOpen::ReadOnly
    std::uint64_t description = 0;  // shared by a handle and its duplicates
  };
  std::map<int, OpenFile> handles_;
  int next_handle_ = 3;
  std::uint64_t next_description_ = 1;
  std::uint64_t next_inode_ = 1;
  std::int64_t clock_ = 0;
  bool clock_stopped_ = false;
  std::int64_t file_size_limit_ = INT64_MAX;
  std::size_t handle_limit_ = SIZE_MAX;
  std::vector<Access> log_;
  std::vector<Fault> faults_;
};

}  // namespace nibblewire
