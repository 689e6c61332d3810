// DosDisk: drive C on a host directory. Every path is split and folded as a
// DOS path first, then looked up one component at a time by DOS name, so the
// host sees only names read from its own directories or new 8.3 names.
#include "platform/dos_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/dos_directory.h"
#include "platform/dos_match.h"
#include "platform/dos_names.h"
#include "platform/dos_path.h"
#include "platform/file_error.h"

namespace nibblewire {
namespace {

constexpr char kOnlyDrive = 'C';
constexpr std::uint8_t kCurrentDriveNumber = 0;
constexpr std::uint8_t kDriveNumberOfC = 3;
constexpr mode_t kNewFileMode = 0666;       // less the umask
constexpr mode_t kNewDirectoryMode = 0777;  // less the umask

// One directory level below the root: its host name, and the DOS name it
// had when it was entered.
struct Level {
  std::string host;
  std::string dos;
};
using Levels = std::vector<Level>;

bool NamesOtherDrive(const DosPath& path) { return path.drive && *path.drive != kOnlyDrive; }

bool IsPrefixOf(const Levels& prefix, const Levels& levels) {
  return prefix.size() <= levels.size() &&
         std::equal(prefix.begin(), prefix.end(), levels.begin(),
                    [](const Level& a, const Level& b) { return a.host == b.host; });
}

}  // namespace

struct DosDisk::Impl {
  std::filesystem::path root;
  std::string root_text;
  Levels current;

  std::string HostPath(const Levels& levels) const {
    std::string path = root_text;
    for (const Level& level : levels) {
      if (path.back() != '/') path += '/';
      path += level.host;
    }
    return path;
  }

  std::string HostPath(const Levels& levels, std::string_view host_name) const {
    std::string path = HostPath(levels);
    if (path.back() != '/') path += '/';
    path += host_name;
    return path;
  }

  // The levels of a folded path's start, kept_levels of them taken from the
  // current directory (or none for a path from the root).
  Levels StartOf(const FoldedPath& folded) const {
    return Levels(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(folded.kept_levels));
  }

  // Looks names up as directories, one host directory read per level. No
  // levels when one is missing, is no directory or is no name a file can
  // have; error then holds the DOS number.
  struct Descent {
    std::optional<Levels> levels;
    int error = kPathNotFound;
  };
  Descent DescendInto(Levels levels, std::span<const std::string> names) const {
    for (const std::string& name : names) {
      const std::optional<std::string> sent_name = SentName(name);
      if (!sent_name) return {};
      const std::optional<std::vector<HostEntry>> entries = ReadDosDirectory(HostPath(levels));
      if (!entries) return {std::nullopt, ErrorOfUnreadDirectory(errno)};
      const HostEntry* entry = FindSentName(*entries, *sent_name);
      if (entry == nullptr || StatusOfEntry(HostPath(levels, entry->host_name)).kind != EntryKind::Directory) {
        return {};
      }
      levels.push_back({entry->host_name, entry->dos_name});
    }
    return {std::move(levels)};
  }

  // The directory a path leads to, failing with the DOS number of the first
  // directory on the way that is not there.
  Levels DescendOrFail(Levels levels, std::span<const std::string> names, Where where) const {
    Descent descent = DescendInto(std::move(levels), names);
    if (!descent.levels) ThrowFileError(descent.error, where);
    return std::move(*descent.levels);
  }

  std::vector<HostEntry> ReadOrFail(const Levels& levels, Where where) const {
    std::optional<std::vector<HostEntry>> entries = ReadDosDirectory(HostPath(levels));
    if (!entries) ThrowFileError(ErrorOfUnreadDirectory(errno), where);
    return std::move(*entries);
  }

  // Splits and folds a path that must lie on drive C (other drives fail with
  // other_drive_error), failing with 3 when it climbs above the root.
  FoldedPath FoldOnDriveC(std::string_view text, std::size_t length_limit, int other_drive_error,
                          Where where) const {
    const DosPath path = SplitDosPath(text, length_limit);
    if (NamesOtherDrive(path)) ThrowFileError(other_drive_error, where);
    std::optional<FoldedPath> folded = FoldDots(path.absolute ? 0 : current.size(), path.components);
    if (!folded) ThrowFileError(kPathNotFound, where);
    return std::move(*folded);
  }

  // What the path of a file service names: the directory that holds it, its
  // final name as sent (nothing when no file can have it) and the host entry
  // that name reaches, if there is one. A path that names a directory
  // itself ("\", "TAPES\..") fails with 5; a missing directory on the way
  // with 3, as does another drive.
  struct FileTarget {
    Levels directory;
    std::optional<std::string> sent_name;
    std::optional<std::string> host_name;
  };
  FileTarget LocateFile(std::string_view name, Where where) const {
    FoldedPath folded = FoldOnDriveC(name, kFilePathLength, kPathNotFound, where);
    if (folded.names.empty()) ThrowFileError(kAccessDenied, where);
    const std::string final_name = std::move(folded.names.back());
    folded.names.pop_back();
    FileTarget target{DescendOrFail(StartOf(folded), folded.names, where), SentName(final_name), std::nullopt};
    if (!target.sent_name) return target;
    const std::vector<HostEntry> entries = ReadOrFail(target.directory, where);
    if (const HostEntry* entry = FindSentName(entries, *target.sent_name)) target.host_name = entry->host_name;
    return target;
  }

  bool IsReadOnlyDirectory(const Levels& levels) const { return StatusOfEntry(HostPath(levels)).read_only; }

  // Opens a host file that must be a regular file, for reading and writing.
  DosFile OpenHostFile(const std::string& host_path, int extra_flags, RecordSize record_size, Where where) const {
    const int descriptor = ::open(host_path.c_str(), O_RDWR | O_CLOEXEC | extra_flags, kNewFileMode);
    if (descriptor < 0) ThrowFileError(DosErrorFromErrno(errno), where);
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(descriptor);
      ThrowFileError(kAccessDenied, where);
    }
    return DosFile(descriptor, record_size);
  }

  // The entry must be a file that may be written: directories, other kinds
  // of entry and read-only files fail with 5.
  void RequireWritableFile(const std::string& host_path, Where where) const {
    const EntryStatus status = StatusOfEntry(host_path);
    if (status.kind != EntryKind::File || status.read_only) ThrowFileError(kAccessDenied, where);
  }
};

DosDisk::DosDisk(const std::filesystem::path& root) : impl_(std::make_unique<Impl>()) {
  std::error_code error;
  impl_->root = std::filesystem::canonical(root, error);
  // A root that cannot be resolved is kept as given: every operation on it
  // then fails as the host refuses it.
  if (error) impl_->root = std::filesystem::absolute(root, error);
  impl_->root_text = impl_->root.empty() ? std::string(1, '/') : impl_->root.string();
}

DosDisk::~DosDisk() = default;

const std::filesystem::path& DosDisk::root() const { return impl_->root; }

DosFile DosDisk::Create(std::string_view name, RecordSize record_size, Where where) {
  const Impl::FileTarget target = impl_->LocateFile(name, where);
  if (!target.sent_name) ThrowFileError(kPathNotFound, where);  // wildcards and other characters DOS refuses
  if (target.host_name) {
    const std::string host_path = impl_->HostPath(target.directory, *target.host_name);
    impl_->RequireWritableFile(host_path, where);
    return impl_->OpenHostFile(host_path, O_TRUNC, record_size, where);
  }
  if (impl_->IsReadOnlyDirectory(target.directory)) ThrowFileError(kAccessDenied, where);
  // A new file takes the sent name as its host name; O_EXCL keeps a link or
  // an entry that appeared meanwhile from being followed.
  return impl_->OpenHostFile(impl_->HostPath(target.directory, *target.sent_name), O_CREAT | O_EXCL, record_size,
                             where);
}

DosFile DosDisk::Open(std::string_view name, RecordSize record_size, Where where) {
  const Impl::FileTarget target = impl_->LocateFile(name, where);
  if (!target.host_name) ThrowFileError(kFileNotFound, where);
  const std::string host_path = impl_->HostPath(target.directory, *target.host_name);
  impl_->RequireWritableFile(host_path, where);
  return impl_->OpenHostFile(host_path, 0, record_size, where);
}

void DosDisk::Erase(std::string_view name, Where where) {
  const Impl::FileTarget target = impl_->LocateFile(name, where);
  if (!target.host_name) ThrowFileError(kFileNotFound, where);
  const std::string host_path = impl_->HostPath(target.directory, *target.host_name);
  impl_->RequireWritableFile(host_path, where);
  if (impl_->IsReadOnlyDirectory(target.directory)) ThrowFileError(kAccessDenied, where);
  if (::unlink(host_path.c_str()) != 0) ThrowFileError(DosErrorFromErrno(errno), where);
}

bool DosDisk::NamesOpenFile(std::string_view name, const DosFile& file) const {
  if (!file.IsOpen()) return false;
  std::optional<Impl::FileTarget> target;
  try {
    target = impl_->LocateFile(name, Where::current());
  } catch (const FileError&) {
    return false;  // a name that reaches nothing names no open file
  }
  if (!target->host_name) return false;
  struct stat named {}, opened {};
  if (::stat(impl_->HostPath(target->directory, *target->host_name).c_str(), &named) != 0) return false;
  if (::fstat(file.descriptor_, &opened) != 0) return false;
  return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

std::optional<DosEntry> DosSearch::Next() {
  if (next_ >= matches_.size()) return std::nullopt;
  return matches_[next_++];
}

std::optional<DosEntry> DosDisk::FindFirst(std::string_view pattern, std::uint8_t attribute_mask,
                                           DosSearch& search) {
  search = DosSearch();
  const DosPath path = SplitDosPath(pattern, kFilePathLength);
  if (NamesOtherDrive(path) || path.components.empty() || path.ends_with_separator) return std::nullopt;
  // A name without wildcards finds the one entry that the file services
  // would reach by it; a pattern is matched against every DOS name.
  const std::string& last = path.components.back();
  const bool looked_up = !IsDotName(last) && last.find_first_of("*?") == std::string::npos;
  const std::optional<std::string> sent_name = looked_up ? SentName(last) : std::nullopt;
  const std::optional<PaddedName> wanted = looked_up ? std::nullopt : PatternOfSearch(last);
  if (!sent_name && !wanted) return std::nullopt;
  const std::optional<FoldedPath> folded =
      FoldDots(path.absolute ? 0 : impl_->current.size(), std::span(path.components).first(path.components.size() - 1));
  if (!folded) return std::nullopt;
  const std::optional<Levels> directory = impl_->DescendInto(impl_->StartOf(*folded), folded->names).levels;
  if (!directory) return std::nullopt;
  const std::optional<std::vector<HostEntry>> entries = ReadDosDirectory(impl_->HostPath(*directory));
  if (!entries) return std::nullopt;

  const bool directories_wanted = (attribute_mask & kAttributeDirectory) != 0;
  const HostEntry* reached = looked_up ? FindSentName(*entries, *sent_name) : nullptr;
  for (const HostEntry& entry : *entries) {
    if (looked_up ? &entry != reached : !MatchesPattern(*wanted, entry.dos_name)) continue;
    const EntryStatus status = StatusOfEntry(impl_->HostPath(*directory, entry.host_name));
    const auto read_only = status.read_only ? kAttributeReadOnly : std::uint8_t{0};
    // A directory is 16 alone, whoever may write it: the catalogue lists only
    // entries of exactly 16, and a collection the server may only read must
    // still be listed and reachable by CD.
    if (status.kind == EntryKind::Directory && directories_wanted) {
      search.matches_.push_back({entry.dos_name, kAttributeDirectory});
    } else if (status.kind == EntryKind::File) {
      search.matches_.push_back({entry.dos_name, static_cast<std::uint8_t>(kAttributeArchive | read_only)});
    }
  }
  std::sort(search.matches_.begin(), search.matches_.end(),
            [](const DosEntry& a, const DosEntry& b) { return a.name < b.name; });
  // A subdirectory holds its two dot entries, ahead of the rest; the root has none.
  if (!directory->empty() && directories_wanted && wanted) {
    std::vector<DosEntry> dots;
    for (const char* dot_name : {".", ".."}) {
      if (MatchesPattern(*wanted, dot_name)) dots.push_back({dot_name, kAttributeDirectory});
    }
    search.matches_.insert(search.matches_.begin(), dots.begin(), dots.end());
  }
  return search.Next();
}

std::optional<std::string> DosDisk::CurrentDirectory(std::uint8_t drive) const {
  if (drive != kCurrentDriveNumber && drive != kDriveNumberOfC) return std::nullopt;
  // The names as the directories list them now; a level that has gone keeps
  // the name it had when it was entered.
  std::string text;
  Levels above;
  for (const Level& level : impl_->current) {
    std::string dos_name = level.dos;
    if (const auto entries = ReadDosDirectory(impl_->HostPath(above))) {
      for (const HostEntry& entry : *entries) {
        if (entry.host_name == level.host) dos_name = entry.dos_name;
      }
    }
    if (!text.empty()) text += '\\';
    text += dos_name;
    above.push_back(level);
  }
  return text;
}

void DosDisk::SelectDisk(std::uint8_t /*drive*/) {}

void DosDisk::ChangeDirectory(std::string_view path, Where where) {
  const FoldedPath folded = impl_->FoldOnDriveC(path, kDirectoryPathLength, kInvalidDrive, where);
  impl_->current = impl_->DescendOrFail(impl_->StartOf(folded), folded.names, where);
}

void DosDisk::MakeDirectory(std::string_view path, Where where) {
  FoldedPath folded = impl_->FoldOnDriveC(path, kDirectoryPathLength, kInvalidDrive, where);
  if (folded.names.empty()) ThrowFileError(kAccessDenied, where);  // the root, or a directory that is there
  const std::string final_name = std::move(folded.names.back());
  folded.names.pop_back();
  const Levels parent = impl_->DescendOrFail(impl_->StartOf(folded), folded.names, where);
  const std::optional<std::string> sent_name = SentName(final_name);
  if (!sent_name) ThrowFileError(kPathNotFound, where);
  const std::vector<HostEntry> entries = impl_->ReadOrFail(parent, where);
  if (FindSentName(entries, *sent_name) != nullptr || impl_->IsReadOnlyDirectory(parent)) {
    ThrowFileError(kAccessDenied, where);
  }
  if (::mkdir(impl_->HostPath(parent, *sent_name).c_str(), kNewDirectoryMode) != 0) {
    ThrowFileError(DosErrorFromErrno(errno), where);
  }
}

void DosDisk::RemoveDirectory(std::string_view path, Where where) {
  const FoldedPath folded = impl_->FoldOnDriveC(path, kDirectoryPathLength, kInvalidDrive, where);
  // A plain file of that name is no directory on the way: 3.
  const Levels directory = impl_->DescendOrFail(impl_->StartOf(folded), folded.names, where);
  // The root, the current directory and the directories above it stay.
  if (directory.empty() || IsPrefixOf(directory, impl_->current)) ThrowFileError(kCurrentDirectory, where);
  const Levels parent(directory.begin(), directory.end() - 1);
  if (impl_->IsReadOnlyDirectory(parent)) ThrowFileError(kAccessDenied, where);
  if (::rmdir(impl_->HostPath(directory).c_str()) != 0) {
    // The entry is a directory, so ENOTDIR means a link to one: the link stays.
    ThrowFileError(errno == ENOTDIR ? kAccessDenied : DosErrorFromErrno(errno), where);
  }
}

}  // namespace nibblewire
