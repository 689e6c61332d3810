// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "host/path_walk.h"

namespace nibblewire {
namespace {

constexpr mode_t kNewFileMode = 0666;       // less the umask
constexpr mode_t kNewDirectoryMode = 0777;  // less the umask
// Walks of one open or status tried again when a link was swapped in under them.
constexpr int kWalkAttempts = 3;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// What a directory's size may reserve for its listing at most, and the
// bytes an entry of a short name takes in a directory of the common file
// systems (a number, a length, a kind and the name padded).
constexpr off_t kLargestListingHint = off_t{64} << 20;
constexpr std::size_t kSmallestDirectoryEntry = 24;

// A directory descriptor of the walk: owned, or the root's, which is not.
class Descriptor {
 public:
  Descriptor(int descriptor, bool owned) : descriptor_(descriptor), owned_(owned) {}
  Descriptor(Descriptor&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)), owned_(std::exchange(other.owned_, false)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Release();
      descriptor_ = std::exchange(other.descriptor_, -1);
      owned_ = std::exchange(other.owned_, false);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Release(); }
  int get() const { return descriptor_; }

 private:
  void Release() {
    if (owned_ && descriptor_ >= 0) ::close(descriptor_);
  }
  int descriptor_;
  bool owned_;
};

std::int64_t Nanoseconds(const timespec& time) { return time.tv_sec * kNanosecondsPerSecond + time.tv_nsec; }

HostKind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return HostKind::Directory;
  if (S_ISREG(mode)) return HostKind::File;
  return HostKind::Other;
}

HostResult<std::string> ReadLinkAt(int directory, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(directory, name.c_str(), target.data(), target.size());
    if (length < 0) return HostResult<std::string>::Failure(errno);
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The walk's directories as descriptors opened beneath the root's, each
// one O_PATH and O_NOFOLLOW, so that a directory swapped for a link after
// its lookup is refused rather than entered.
class DescriptorSteps final : public PathSteps {
 public:
  explicit DescriptorSteps(int root) { levels_.emplace_back(root, false); }

  HostResult<StepKind> Look(const std::string& name) override {
    looked_ = false;
    if (::fstatat(levels_.back().get(), name.c_str(), &looked_status_, AT_SYMLINK_NOFOLLOW) != 0) {
      return HostResult<StepKind>::Failure(errno);
    }
    looked_ = true;
    looked_name_ = name;
    if (S_ISLNK(looked_status_.st_mode)) return StepKind::Link;
    return S_ISDIR(looked_status_.st_mode) ? StepKind::Directory : StepKind::Other;
  }
  // The status that the last Look found for name in the directory the walk
  // stands in, when that was the walk's last step: the same call a status
  // of the final entry would make.
  const struct stat* LookedAt(const std::string& name) const {
    return looked_ && looked_name_ == name ? &looked_status_ : nullptr;
  }
  HostResult<std::string> ReadLink(const std::string& name) override {
    return ReadLinkAt(levels_.back().get(), name);
  }
  HostError Enter(const std::string& name) override {
    looked_ = false;
    const int next = ::openat(levels_.back().get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return errno;
    levels_.emplace_back(next, true);
    return 0;
  }
  void Leave() override {
    looked_ = false;
    levels_.pop_back();
  }
  void BackToRoot() override {
    looked_ = false;
    levels_.erase(levels_.begin() + 1, levels_.end());
  }
  Descriptor TakeHere() { return std::move(levels_.back()); }

 private:
  std::vector<Descriptor> levels_;
  bool looked_ = false;
  std::string looked_name_;
  struct stat looked_status_ {};
};

}  // namespace

// Where a walk ends: the directory that holds the final entry, and its name
// there ("." when the path names that directory itself).
struct PosixFileSystem::Beneath {
  Descriptor parent;
  std::string name;
  // What the walk's own look at the final entry found, its link not
  // followed; nothing when it did not look at it.
  std::optional<struct stat> final_status;
};

PosixFileSystem::PosixFileSystem(const std::filesystem::path& root) {
  std::error_code error;
  root_ = std::filesystem::canonical(root, error);
  if (error) root_ = std::filesystem::absolute(root, error);
  root_text_ = root_.string();
  root_descriptor_ = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_descriptor_ < 0) root_error_ = errno;
  timespec tick{};
  ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
  tick_nanoseconds_ = static_cast<long>(Nanoseconds(tick));
}

PosixFileSystem::~PosixFileSystem() {
  if (root_descriptor_ >= 0) ::close(root_descriptor_);
}

HostResult<PosixFileSystem::Beneath> PosixFileSystem::Walk(std::string_view path, FinalLink final_link) const {
  using Result = HostResult<Beneath>;
  if (root_descriptor_ < 0) return Result::Failure(root_error_);
  DescriptorSteps steps(root_descriptor_);
  HostResult<std::string> name = WalkPath(steps, root_text_, path, final_link);
  if (!name.ok()) return Result::Failure(name.error());
  std::optional<struct stat> final_status;
  if (const struct stat* looked = steps.LookedAt(name.value())) final_status = *looked;
  return Beneath{steps.TakeHere(), std::move(name.value()), final_status};
}

HostResult<HostDirectoryEntries> PosixFileSystem::ListDirectory(std::string_view path) {
  using Result = HostResult<HostDirectoryEntries>;
  HostResult<Beneath> beneath = Walk(path, FinalLink::Follow);
  if (!beneath.ok()) return Result::Failure(beneath.error());
  const int descriptor = ::openat(beneath->parent.get(), beneath->name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return Result::Failure(errno);
  DIR* directory = ::fdopendir(descriptor);
  if (directory == nullptr) {
    const int error = errno;
    ::close(descriptor);
    return Result::Failure(error);
  }
  HostDirectoryEntries entries;
  // A directory's size on most file systems is a little more than its
  // entries' names take: room for them at once, so that the text of a big
  // folder is not copied, and its pages not faulted in twice, as it grows.
  struct stat directory_status;
  if (::fstat(descriptor, &directory_status) == 0 && directory_status.st_size > 0) {
    const auto hint = static_cast<std::size_t>(std::min<off_t>(directory_status.st_size, kLargestListingHint));
    entries.names.reserve(hint);
    entries.entries.reserve(hint / kSmallestDirectoryEntry);
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISLNK(status.st_mode) ? DT_LNK : S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
      }
    }
    entries.Add(name,
                type == DT_DIR   ? HostKind::Directory
                : type == DT_REG ? HostKind::File
                                 : HostKind::Other,
                type == DT_LNK);
  }
  const int error = errno;
  ::closedir(directory);
  if (error != 0) return Result::Failure(error);
  return entries;
}

HostResult<HostStatus> PosixFileSystem::Status(std::string_view path) { return StatusOf(path, true); }

HostResult<HostStatus> PosixFileSystem::KindAndStamp(std::string_view path) { return StatusOf(path, false); }

HostResult<HostStatus> PosixFileSystem::StatusOf(std::string_view path, bool ask_write) {
  using Result = HostResult<HostStatus>;
  for (int attempt = 0; attempt < kWalkAttempts; ++attempt) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    HostResult<Beneath> beneath = Walk(path, FinalLink::Follow);
    if (!beneath.ok()) return Result::Failure(beneath.error());
    const int parent = beneath->parent.get();
    const char* name = beneath->name.c_str();
    // The walk's look at the final entry is this very call; a path that ends
    // in "." or in a link was not looked at as it is here.
    struct stat status;
    if (beneath->final_status) {
      status = *beneath->final_status;
    } else if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return Result::Failure(errno);
    }
    if (S_ISLNK(status.st_mode)) continue;  // swapped in after the walk read it: walk again
    HostStatus result;
    result.kind = KindOfMode(status.st_mode);
    if (ask_write && result.kind != HostKind::Other) {
      if (::faccessat(parent, name, W_OK, AT_SYMLINK_NOFOLLOW) != 0) {
        result.write_error = errno;
      } else if ((status.st_mode & S_IWUSR) == 0) {
        result.write_error = EACCES;  // writable to root only
      }
      result.read_only = result.write_error != 0;
    }
    result.stamp.device = status.st_dev;
    result.stamp.inode = status.st_ino;
    result.stamp.change_time = Nanoseconds(status.st_ctim);
    result.stamp.modify_time = Nanoseconds(status.st_mtim);
    // A file system that keeps whole seconds only moves its times by a second.
    const bool whole_seconds = status.st_ctim.tv_nsec == 0 && status.st_mtim.tv_nsec == 0;
    const std::int64_t margin = whole_seconds ? 2 * kNanosecondsPerSecond : 2 * std::int64_t{tick_nanoseconds_};
    const std::int64_t settles_at = std::max(result.stamp.change_time, result.stamp.modify_time) + margin + 1;
    result.stamp.settled = Nanoseconds(now) >= settles_at;
    result.stamp.settles_in = result.stamp.settled ? 0 : settles_at - Nanoseconds(now);
    return result;
  }
  return Result::Failure(ELOOP);
}

HostResult<int> PosixFileSystem::Open(std::string_view path, HostOpen how) {
  using Result = HostResult<int>;
  int flags = (how == HostOpen::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOFOLLOW;
  if (how == HostOpen::Truncate) flags |= O_TRUNC;
  if (how == HostOpen::CreateNew) flags |= O_CREAT | O_EXCL;
  // A new file is made only where no entry is: a link there, even one that
  // leads nowhere, is such an entry and is not followed. Any other open goes
  // straight to the final name: O_NOFOLLOW refuses a link there, and only
  // then is the path walked with its final link followed.
  FinalLink final_link = FinalLink::Keep;
  for (int attempt = 0; attempt <= kWalkAttempts; ++attempt) {  // one more: the first meets the link
    HostResult<Beneath> beneath = Walk(path, final_link);
    if (!beneath.ok()) return Result::Failure(beneath.error());
    if (beneath->name == ".") return Result::Failure(how == HostOpen::CreateNew ? EEXIST : EISDIR);
    const int descriptor = ::openat(beneath->parent.get(), beneath->name.c_str(), flags, kNewFileMode);
    if (descriptor < 0) {
      const int error = errno;
      // O_NOFOLLOW met a link: walk again, following it. A new file is
      // never made through a link.
      if (error == ELOOP && how != HostOpen::CreateNew) {
        final_link = FinalLink::Follow;
        continue;
      }
      return Result::Failure(error == ELOOP ? EEXIST : error);
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(descriptor);
      return Result::Failure(EACCES);
    }
    return descriptor;
  }
  return Result::Failure(ELOOP);
}

namespace {

enum class Transfer { Read, Write };

// Moves bytes at offset until all have gone, the file ends (read) or the
// host takes no more (write). A read of a regular file, the only kind a
// handle is open on, comes back short only where the file ends, so the
// short read is the end: no second read to find nothing (a signal that
// cuts a read short ends the server).
HostTransfer TransferAt(int descriptor, Transfer transfer, std::uint8_t* bytes, std::size_t count,
                        std::int64_t offset) {
  HostTransfer result;
  while (result.done < count) {
    const auto at = static_cast<off_t>(offset + static_cast<std::int64_t>(result.done));
    const ssize_t moved = transfer == Transfer::Read
                              ? ::pread(descriptor, bytes + result.done, count - result.done, at)
                              : ::pwrite(descriptor, bytes + result.done, count - result.done, at);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) {
      result.error = errno;
      break;
    }
    if (moved == 0) break;
    result.done += static_cast<std::size_t>(moved);
    if (transfer == Transfer::Read) break;
  }
  return result;
}

}  // namespace

HostTransfer PosixFileSystem::ReadAt(int handle, std::int64_t offset, std::span<std::uint8_t> bytes) {
  return TransferAt(handle, Transfer::Read, bytes.data(), bytes.size(), offset);
}

HostTransfer PosixFileSystem::WriteAt(int handle, std::int64_t offset, std::span<const std::uint8_t> bytes) {
  // pwrite does not write through the pointer; TransferAt serves both ways.
  return TransferAt(handle, Transfer::Write, const_cast<std::uint8_t*>(bytes.data()), bytes.size(), offset);
}

HostResult<std::int64_t> PosixFileSystem::Size(int handle) {
  struct stat status;
  if (::fstat(handle, &status) != 0) return HostResult<std::int64_t>::Failure(errno);
  return static_cast<std::int64_t>(status.st_size);
}

HostResult<HostStamp> PosixFileSystem::StampOf(int handle) {
  struct stat status;
  if (::fstat(handle, &status) != 0) return HostResult<HostStamp>::Failure(errno);
  return HostStamp{status.st_dev, status.st_ino, Nanoseconds(status.st_ctim), Nanoseconds(status.st_mtim), false};
}

HostError PosixFileSystem::Close(int handle) {
  if (::close(handle) != 0 && errno != EINTR) return errno;
  return 0;
}

HostError PosixFileSystem::Unlink(std::string_view path) {
  HostResult<Beneath> beneath = Walk(path, FinalLink::Keep);
  if (!beneath.ok()) return beneath.error();
  return ::unlinkat(beneath->parent.get(), beneath->name.c_str(), 0) == 0 ? 0 : errno;
}

HostError PosixFileSystem::MakeDirectory(std::string_view path) {
  HostResult<Beneath> beneath = Walk(path, FinalLink::Keep);
  if (!beneath.ok()) return beneath.error();
  return ::mkdirat(beneath->parent.get(), beneath->name.c_str(), kNewDirectoryMode) == 0 ? 0 : errno;
}

HostError PosixFileSystem::RemoveDirectory(std::string_view path) {
  HostResult<Beneath> beneath = Walk(path, FinalLink::Keep);
  if (!beneath.ok()) return beneath.error();
  return ::unlinkat(beneath->parent.get(), beneath->name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

HostError PosixFileSystem::Rename(std::string_view from, std::string_view to) {
  HostResult<Beneath> source = Walk(from, FinalLink::Keep);
  if (!source.ok()) return source.error();
  HostResult<Beneath> target = Walk(to, FinalLink::Keep);
  if (!target.ok()) return target.error();
  if (::renameat2(source->parent.get(), source->name.c_str(), target->parent.get(), target->name.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a second link, which never
  // replaces an entry either, and then the first name removed.
  if (::linkat(source->parent.get(), source->name.c_str(), target->parent.get(), target->name.c_str(), 0) != 0) {
    return errno;
  }
  return ::unlinkat(source->parent.get(), source->name.c_str(), 0) == 0 ? 0 : errno;
}

bool PosixFileSystem::SameFile(int handle, std::string_view path) {
  HostResult<Beneath> beneath = Walk(path, FinalLink::Follow);
  if (!beneath.ok()) return false;
  struct stat named {}, opened {};
  if (beneath->final_status) {
    named = *beneath->final_status;
  } else if (::fstatat(beneath->parent.get(), beneath->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (::fstat(handle, &opened) != 0) return false;
  return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool PosixFileSystem::HasName(int handle) {
  struct stat status;
  return ::fstat(handle, &status) == 0 && status.st_nlink > 0;
}

HostResult<int> PosixFileSystem::Duplicate(int handle) {
  const int duplicate = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return HostResult<int>::Failure(errno);
  return duplicate;
}

HostError PosixFileSystem::Truncate(int handle, std::int64_t length) {
  while (::ftruncate(handle, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

namespace {

// An open-file-description lock over the whole file: it belongs to the open
// file, so it survives the close of another descriptor on the same file (a
// process-associated lock would not), and two servers' locks conflict.
HostError LockWholeFile(int handle, short type, int command) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file, however it grows
  while (::fcntl(handle, command, &range) != 0) {
    if (errno != EINTR) return errno == EACCES ? EWOULDBLOCK : errno;
  }
  return 0;
}

}  // namespace

HostError PosixFileSystem::LockExclusive(int handle, LockWait wait) {
  const HostError error = LockWholeFile(handle, F_WRLCK, wait == LockWait::Wait ? F_OFD_SETLKW : F_OFD_SETLK);
  // A file system that keeps no locks (some network and user-space ones)
  // gives no lock and no refusal: saves go on as they did without one.
  if (error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS) return 0;
  return error;
}

HostError PosixFileSystem::Unlock(int handle) { return LockWholeFile(handle, F_UNLCK, F_OFD_SETLK); }

HostError PosixFileSystem::Flush(int handle) {
  while (::fdatasync(handle) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace nibblewire
