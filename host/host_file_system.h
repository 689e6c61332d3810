// SPDX-License-Identifier: GPL-3.0-or-later
// The host's file system as the DOS layer needs it: list a directory with the
// kinds of its entries, the status of an entry, open, read and write at a
// position, size, unlink, make and remove directory, and a same-file test.
//
// Paths are relative to the served root: host names joined by '/', "" for the
// root itself. Every path stays beneath the root: a symbolic link counts as
// the entry it leads to only while that entry lies beneath the root, and one
// that leads outside (or nowhere) is an entry of another kind. Each call
// returns the host's error number (errno's values: ENOENT, EACCES, ...)
// explicitly; nothing is left in errno to be read later.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/numbered_result.h"

namespace nibblewire {

// 0 for success, else the host's error number.
using HostError = int;

// A value, or the host's error number that stopped it.
template <typename T>
using HostResult = NumberedResult<T>;

// The kind of an entry once links are followed beneath the root. Other: a
// device, fifo or socket, a dangling link, or a link that leads outside.
enum class HostKind : std::uint8_t { Directory, File, Other };

struct HostDirectoryEntry {
  std::uint32_t name_offset = 0;  // in HostDirectoryEntries::names
  std::uint32_t name_length = 0;
  HostKind kind = HostKind::Other;
  bool link = false;  // its kind may change without its directory changing
};

// A directory's entries with their names side by side in one block of text,
// so that a folder of many names costs two allocations, not one a name.
struct HostDirectoryEntries {
  std::string names;
  std::vector<HostDirectoryEntry> entries;
  void Add(std::string_view name, HostKind kind, bool link) {
    entries.push_back({static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(name.size()), kind, link});
    names += name;
  }
  std::string_view NameOf(const HostDirectoryEntry& entry) const {
    return std::string_view(names).substr(entry.name_offset, entry.name_length);
  }
};

// What tells that a directory has changed since it was read: its identity
// and its change and modification times. settled is false while a change
// within the same tick of the host's clock could still leave it as it is;
// a directory read then must be read again next time.
struct HostStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t change_time = 0;  // nanoseconds
  std::int64_t modify_time = 0;
  bool settled = false;
  // Nanoseconds from the status until it would be settled; 0 when it is, or
  // when no wait would settle it (a clock that stands still).
  std::int64_t settles_in = 0;
  bool SameAs(const HostStamp& other) const {
    return device == other.device && inode == other.inode && change_time == other.change_time &&
           modify_time == other.modify_time;
  }
};

struct HostStatus {
  HostKind kind = HostKind::Other;
  // The owner-write permission bit is clear, or the server may not write it.
  bool read_only = false;
  // Why, when it is read-only: EROFS for a read-only file system, EACCES
  // for permissions; 0 when it may be written.
  HostError write_error = 0;
  HostStamp stamp;
};

enum class HostOpen {
  Existing,   // a regular file that is there, for reading and writing
  ReadOnly,   // a regular file that is there, for reading alone: writes fail with EBADF
  Truncate,   // the same, emptied
  CreateNew,  // a new regular file; fails with EEXIST when the name is taken,
              // by a link too, wherever it leads
};

enum class LockWait { Wait, Try };

// Bytes moved by one read or write, and the error that stopped it early (0
// when the file ended or everything moved).
struct HostTransfer {
  std::size_t done = 0;
  HostError error = 0;
};

class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;

  // Every entry of a directory but "." and "..", in no particular order.
  virtual HostResult<HostDirectoryEntries> ListDirectory(std::string_view path) = 0;
  virtual HostResult<HostStatus> Status(std::string_view path) = 0;
  // Status without asking whether the server may write the entry: read_only
  // stays false. For a look at a kind and a stamp alone.
  virtual HostResult<HostStatus> KindAndStamp(std::string_view path) = 0;
  // A handle on a regular file; anything else fails with EACCES (a
  // directory with EISDIR).
  virtual HostResult<int> Open(std::string_view path, HostOpen how) = 0;
  virtual HostTransfer ReadAt(int handle, std::int64_t offset, std::span<std::uint8_t> bytes) = 0;
  virtual HostTransfer WriteAt(int handle, std::int64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual HostResult<std::int64_t> Size(int handle) = 0;
  // The identity and times of the file a handle is open on (settled is not judged).
  virtual HostResult<HostStamp> StampOf(int handle) = 0;
  virtual HostError Close(int handle) = 0;
  // The last component is not followed: a link is removed itself.
  virtual HostError Unlink(std::string_view path) = 0;
  virtual HostError MakeDirectory(std::string_view path) = 0;
  virtual HostError RemoveDirectory(std::string_view path) = 0;
  // Gives a file another name beneath the root; the last component of
  // either path is not followed. Fails with EEXIST when to names an entry,
  // which is never replaced.
  virtual HostError Rename(std::string_view from, std::string_view to) = 0;
  // True when path reaches the file the handle is open on.
  virtual bool SameFile(int handle, std::string_view path) = 0;
  // True while the file a handle is open on still has a name on the disk.
  virtual bool HasName(int handle) = 0;
  // A second handle on the file a handle is open on.
  virtual HostResult<int> Duplicate(int handle) = 0;
  // Cuts the file to length bytes.
  virtual HostError Truncate(int handle, std::int64_t length) = 0;
  // Waits until the open file behind the handle holds the exclusive lock on
  // its file (LockWait::Try: fails at once with EWOULDBLOCK instead). The
  // lock belongs to the open file, not to one handle: a Duplicate of the
  // handle shares it, and it holds until Unlock or until the last handle on
  // that open file is closed, so closing and opening another handle on the
  // same file meanwhile leaves it held. Locks of other open files conflict,
  // in this process too. A file system that keeps no locks gives none, and
  // no error.
  virtual HostError LockExclusive(int handle, LockWait wait) = 0;
  virtual HostError Unlock(int handle) = 0;
  // Puts the file's data (and its length) on the disk before it returns.
  virtual HostError Flush(int handle) = 0;
  // The operating system's descriptor behind a handle, for a signal handler
  // that must still cut a save back; -1 when there is none.
  virtual int SignalSafeDescriptor(int handle) const = 0;
};

}  // namespace nibblewire
