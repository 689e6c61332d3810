// SPDX-License-Identifier: GPL-3.0-or-later
// DosDisk: drive C on a host file system. Every path is split and folded as
// a DOS path first, then resolved one component at a time by DOS name in the
// directory index, so the host sees only names read from its own directories
// or new names. Inside, every step returns its value or a DOS number; only
// the public services below throw, once, at their edge.
#include "dos/dos_disk.h"

#include <cerrno>
#include <utility>

#include "dos/directory_index.h"
#include "dos/dos_match.h"
#include "dos/dos_names.h"
#include "dos/dos_path.h"
#include "dos/file_error.h"
#include "dos/file_lock.h"
#include "host/posix_file_system.h"

namespace nibblewire {
namespace {

constexpr char kOnlyDrive = 'C';
constexpr std::uint8_t kCurrentDriveNumber = 0;
constexpr std::uint8_t kDriveNumberOfC = 3;

// A value, or the DOS number of the failure and the host's errno behind it.
template <typename T>
using DosResult = NumberedResult<T>;

// The outcome of a service that gives no value: 0, or a DOS number and the
// host's errno behind it (0 when the DOS layer refused on its own).
struct Refusal {
  int code = 0;
  HostError host_error = 0;
};

Refusal HostRefusal(HostError error) { return error == 0 ? Refusal{} : Refusal{DosErrorFromErrno(error), error}; }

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

std::string HostPathOf(const Levels& levels) {
  std::string path;
  for (const Level& level : levels) path = JoinHostPath(path, level.host);
  return path;
}

// The DOS number for a directory on the way that could not be read: 3 when
// it is missing, no directory or leads outside the root, else the host's
// reason (4 when out of descriptors).
int ErrorOfUnreadDirectory(HostError error) {
  return error == ENOENT || error == ENOTDIR || error == EXDEV ? kPathNotFound : DosErrorFromErrno(error);
}

// Where a path's last part stands in its resolution.
enum class FinalPart {
  Descend,   // every part is a directory to enter
  Separate,  // the last name, once dots are folded, is left to the caller
  Raw,       // the last part as sent, before dots are folded (a search pattern)
};

struct Resolved {
  Levels directory;
  std::string final_part;
};

}  // namespace

struct DosDisk::Impl {
  explicit Impl(std::unique_ptr<HostFileSystem> owned_host)
      : owned(std::move(owned_host)), host(*owned), index(host) {}
  explicit Impl(HostFileSystem& borrowed) : host(borrowed), index(host) {}

  std::unique_ptr<HostFileSystem> owned;
  HostFileSystem& host;
  DirectoryIndex index;
  Levels current;

  DosResult<std::shared_ptr<const DirectoryListing>> ListingOf(const std::string& host_path) {
    auto listing = index.Listing(host_path);
    if (!listing.ok()) {
      return DosResult<std::shared_ptr<const DirectoryListing>>::Failure(ErrorOfUnreadDirectory(listing.error()),
                                                                        listing.error());
    }
    return std::move(listing.value());
  }

  // The one resolution of a path, for the file services, the directory
  // services and the searches alike: dots folded onto the current directory
  // (3 above the root), then each name entered as a directory by DOS name (3
  // for one that is missing or no directory).
  DosResult<Resolved> Resolve(const DosPath& path, FinalPart final_part) {
    std::span<const std::string> components = path.components;
    Resolved resolved;
    if (final_part == FinalPart::Raw) {
      resolved.final_part = components.back();
      components = components.first(components.size() - 1);
    }
    std::optional<FoldedPath> folded = FoldDots(path.absolute ? 0 : current.size(), components);
    if (!folded) return DosResult<Resolved>::Failure(kPathNotFound);
    if (final_part == FinalPart::Separate) {
      // The root itself, or a path such as "TAPES\.." that names a directory.
      if (folded->names.empty()) return DosResult<Resolved>::Failure(kAccessDenied, EISDIR);
      resolved.final_part = std::move(folded->names.back());
      folded->names.pop_back();
    }
    Levels levels(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(folded->kept_levels));
    for (const std::string& name : folded->names) {
      const std::optional<std::string> sent_name = SentName(name);
      if (!sent_name) return DosResult<Resolved>::Failure(kPathNotFound);
      const std::string host_path = HostPathOf(levels);
      auto listing = ListingOf(host_path);
      if (!listing.ok()) return DosResult<Resolved>::Failure(listing.error(), listing.host_error());
      const IndexedEntry* entry = listing.value()->FindSentName(*sent_name);
      if (entry == nullptr) return DosResult<Resolved>::Failure(kPathNotFound, ENOENT);
      if (index.KindOf(host_path, *entry) != HostKind::Directory) {
        return DosResult<Resolved>::Failure(kPathNotFound, ENOTDIR);
      }
      levels.push_back({std::string(entry->host_name), std::string(entry->dos_name)});
    }
    resolved.directory = std::move(levels);
    return resolved;
  }

  // Splits a path that must lie on drive C (other drives fail with
  // other_drive_error) and resolves it.
  DosResult<Resolved> ResolveOnDriveC(std::string_view text, std::size_t length_limit, int other_drive_error,
                                      FinalPart final_part) {
    const DosPath path = SplitDosPath(text, length_limit);
    if (NamesOtherDrive(path)) return DosResult<Resolved>::Failure(other_drive_error);
    return Resolve(path, final_part);
  }

  // What the path of a file service names: the directory that holds it, its
  // final name as sent (nothing when it can reach no entry) and the host
  // entry that name reaches, if there is one. A path that names a directory
  // itself ("\", "TAPES\..") fails with 5; a missing directory on the way
  // with 3, as does another drive.
  struct FileTarget {
    std::string directory;  // host path
    std::optional<std::string> sent_name;
    std::optional<std::string> host_name;
    std::string HostPath() const { return JoinHostPath(directory, *host_name); }
  };
  DosResult<FileTarget> LocateFile(std::string_view name) {
    auto resolved = ResolveOnDriveC(name, kFilePathLength, kPathNotFound, FinalPart::Separate);
    if (!resolved.ok()) return DosResult<FileTarget>::Failure(resolved.error(), resolved.host_error());
    FileTarget target{HostPathOf(resolved->directory), SentName(resolved->final_part), std::nullopt};
    if (!target.sent_name) return target;
    auto listing = ListingOf(target.directory);
    if (!listing.ok()) return DosResult<FileTarget>::Failure(listing.error(), listing.host_error());
    if (const IndexedEntry* entry = listing.value()->FindSentName(*target.sent_name)) {
      target.host_name = entry->host_name;
    }
    return target;
  }

  // 5, with the host's reason, when the server may not write the directory
  // (a directory that cannot be looked at is left to the host's call).
  Refusal ReadOnlyDirectory(const std::string& host_path) {
    const HostResult<HostStatus> status = host.Status(host_path);
    if (!status.ok() || !status->read_only) return {};
    return {kAccessDenied, status->write_error};
  }

  // 0 when the entry is a regular file; 5 for directories, other kinds of
  // entry (links that lead outside among them) and an entry that has gone.
  static Refusal NotAFile(const HostResult<HostStatus>& status) {
    if (!status.ok()) return {kAccessDenied, status.error()};
    if (status->kind == HostKind::Directory) return {kAccessDenied, EISDIR};
    if (status->kind != HostKind::File) return {kAccessDenied, 0};
    return {};
  }

  // 0 when the entry is a file that may be written; 5 as NotAFile, and for
  // read-only files.
  Refusal WritableFile(const std::string& host_path) {
    const HostResult<HostStatus> status = host.Status(host_path);
    if (const Refusal refused = NotAFile(status); refused.code != 0) return refused;
    if (status->read_only) return {kAccessDenied, status->write_error};
    return {};
  }

  DosResult<DosFile> OpenHostFile(const std::string& host_path, HostOpen how, RecordSize record_size) {
    const HostResult<int> handle = host.Open(host_path, how);
    if (!handle.ok()) return DosResult<DosFile>::Failure(DosErrorFromErrno(handle.error()), handle.error());
    return DosFile(host, handle.value(), record_size, how == HostOpen::ReadOnly);
  }

  DosResult<DosFile> Create(std::string_view name, RecordSize record_size) {
    auto target = LocateFile(name);
    if (!target.ok()) return DosResult<DosFile>::Failure(target.error(), target.host_error());
    if (!target->sent_name) return DosResult<DosFile>::Failure(kPathNotFound);  // a wildcard, or nothing left
    if (target->host_name) {
      if (const Refusal refused = WritableFile(target->HostPath()); refused.code != 0) {
        return DosResult<DosFile>::Failure(refused.code, refused.host_error);
      }
      return OpenHostFile(target->HostPath(), HostOpen::Truncate, record_size);
    }
    if (!CanNameNewEntry(*target->sent_name)) return DosResult<DosFile>::Failure(kPathNotFound);
    if (const Refusal refused = ReadOnlyDirectory(target->directory); refused.code != 0) {
      return DosResult<DosFile>::Failure(refused.code, refused.host_error);
    }
    // A new file takes the sent name as its host name; the host makes it only
    // when no entry (a link among them) has appeared there meanwhile.
    DosResult<DosFile> made =
        OpenHostFile(JoinHostPath(target->directory, *target->sent_name), HostOpen::CreateNew, record_size);
    if (made.ok()) {
      index.Added(target->directory, *target->sent_name, HostKind::File);
    } else {
      index.Forget(target->directory);
    }
    return made;
  }

  // On a write-protected disk a file is opened for reading alone, whoever
  // may write it: its writes fail with 150, as the disk's would.
  DosResult<DosFile> Open(std::string_view name, RecordSize record_size, bool write_protected) {
    auto target = LocateFile(name);
    if (!target.ok()) return DosResult<DosFile>::Failure(target.error(), target.host_error());
    if (!target->host_name) return DosResult<DosFile>::Failure(kFileNotFound);
    if (write_protected) {
      if (const Refusal refused = NotAFile(host.Status(target->HostPath())); refused.code != 0) {
        return DosResult<DosFile>::Failure(refused.code, refused.host_error);
      }
      return OpenHostFile(target->HostPath(), HostOpen::ReadOnly, record_size);
    }
    if (const Refusal refused = WritableFile(target->HostPath()); refused.code != 0) {
      return DosResult<DosFile>::Failure(refused.code, refused.host_error);
    }
    return OpenHostFile(target->HostPath(), HostOpen::Existing, record_size);
  }

  Refusal Rename(std::string_view from, std::string_view to) {
    auto source = LocateFile(from);
    if (!source.ok()) return {source.error(), source.host_error()};
    if (!source->host_name) return {kFileNotFound, 0};
    if (const Refusal refused = WritableFile(source->HostPath()); refused.code != 0) return refused;
    auto target = LocateFile(to);
    if (!target.ok()) return {target.error(), target.host_error()};
    if (!target->sent_name || !CanNameNewEntry(*target->sent_name)) return {kPathNotFound, 0};
    if (target->host_name) return {kAccessDenied, EEXIST};
    if (const Refusal refused = ReadOnlyDirectory(source->directory); refused.code != 0) return refused;
    if (const Refusal refused = ReadOnlyDirectory(target->directory); refused.code != 0) return refused;
    index.Forget(source->directory);
    index.Forget(target->directory);
    return HostRefusal(host.Rename(source->HostPath(), JoinHostPath(target->directory, *target->sent_name)));
  }

  Refusal Erase(std::string_view name) {
    auto target = LocateFile(name);
    if (!target.ok()) return {target.error(), target.host_error()};
    if (!target->host_name) return {kFileNotFound, 0};
    if (const Refusal refused = WritableFile(target->HostPath()); refused.code != 0) return refused;
    if (const Refusal refused = ReadOnlyDirectory(target->directory); refused.code != 0) return refused;
    // Not while another server's save appends to the file: it holds the
    // file's lock until its block is whole.
    const HostResult<int> held = host.Open(target->HostPath(), HostOpen::Existing);
    if (!held.ok()) return HostRefusal(held.error());
    HostError error = WaitForExclusiveLock(host, held.value());
    if (error == 0) error = host.Unlink(target->HostPath());
    (void)host.Close(held.value());
    if (error == 0) {
      index.Removed(target->directory, *target->host_name);
    } else {
      index.Forget(target->directory);
    }
    return HostRefusal(error);
  }

  Refusal ChangeDirectory(std::string_view path) {
    auto resolved = ResolveOnDriveC(path, kDirectoryPathLength, kInvalidDrive, FinalPart::Descend);
    if (!resolved.ok()) return {resolved.error(), resolved.host_error()};
    current = std::move(resolved->directory);
    return {};
  }

  Refusal MakeDirectory(std::string_view path) {
    auto resolved = ResolveOnDriveC(path, kDirectoryPathLength, kInvalidDrive, FinalPart::Separate);
    if (!resolved.ok()) return {resolved.error(), resolved.host_error()};
    const std::optional<std::string> sent_name = SentName(resolved->final_part);
    if (!sent_name || !CanNameNewEntry(*sent_name)) return {kPathNotFound, 0};
    const std::string parent = HostPathOf(resolved->directory);
    auto listing = ListingOf(parent);
    if (!listing.ok()) return {listing.error(), listing.host_error()};
    if (listing.value()->FindSentName(*sent_name) != nullptr) return {kAccessDenied, EEXIST};
    if (const Refusal refused = ReadOnlyDirectory(parent); refused.code != 0) return refused;
    const HostError error = host.MakeDirectory(JoinHostPath(parent, *sent_name));
    if (error == 0) {
      index.Added(parent, *sent_name, HostKind::Directory);
    } else {
      index.Forget(parent);
    }
    return HostRefusal(error);
  }

  Refusal RemoveDirectory(std::string_view path) {
    // A plain file of that name is no directory on the way: 3.
    auto resolved = ResolveOnDriveC(path, kDirectoryPathLength, kInvalidDrive, FinalPart::Descend);
    if (!resolved.ok()) return {resolved.error(), resolved.host_error()};
    const Levels& directory = resolved->directory;
    // The root, the current directory and the directories above it stay.
    if (directory.empty() || IsPrefixOf(directory, current)) return {kCurrentDirectory, 0};
    const std::string parent = HostPathOf(Levels(directory.begin(), directory.end() - 1));
    if (const Refusal refused = ReadOnlyDirectory(parent); refused.code != 0) return refused;
    index.Forget(HostPathOf(directory));
    const HostError error = host.RemoveDirectory(HostPathOf(directory));
    if (error == 0) {
      index.Removed(parent, directory.back().host);
    } else {
      index.Forget(parent);
    }
    // The entry is a directory, so ENOTDIR means a link to one: the link stays.
    if (error == ENOTDIR) return {kAccessDenied, ENOTDIR};
    return HostRefusal(error);
  }

  // Fills a search with the matches of a pattern; nothing when it names no
  // directory that can be read.
  // With directories_only, the plain files that a search for directories
  // also finds are left out.
  void Search(std::string_view pattern, std::uint8_t attribute_mask, AttributeDetail detail, bool directories_only,
              std::shared_ptr<const DirectoryListing>& searched, std::vector<DosEntry>& dots,
              std::vector<DosSearch::Match>& matches) {
    const DosPath path = SplitDosPath(pattern, kFilePathLength);
    if (NamesOtherDrive(path) || path.components.empty() || path.ends_with_separator) return;
    // A name without wildcards finds the one entry that the file services
    // would reach by it; a pattern is matched against every DOS name.
    const std::string& last = path.components.back();
    const bool looked_up = !IsDotName(last) && last.find_first_of("*?") == std::string::npos;
    const std::optional<std::string> sent_name = looked_up ? SentName(last) : std::nullopt;
    const std::optional<PaddedName> wanted = looked_up ? std::nullopt : PatternOfSearch(last);
    if (!sent_name && !wanted) return;
    auto resolved = Resolve(path, FinalPart::Raw);
    if (!resolved.ok()) return;
    const std::string directory = HostPathOf(resolved->directory);
    auto found = ListingOf(directory);
    if (!found.ok()) return;
    searched = found.value();
    const DirectoryListing& listing = *searched;

    const bool directories_wanted = (attribute_mask & kAttributeDirectory) != 0;
    // A subdirectory holds its two dot entries, ahead of the rest; the root has none.
    if (!resolved->directory.empty() && directories_wanted && wanted) {
      for (const char* dot_name : {".", ".."}) {
        if (MatchesPattern(*wanted, dot_name)) dots.push_back({dot_name, kAttributeDirectory});
      }
    }
    auto add = [&](const IndexedEntry& entry) {
      const auto place = static_cast<std::uint32_t>(&entry - listing.entries().data());
      const HostKind kind = index.KindOf(directory, entry);
      // A directory is 16 alone, whoever may write it: the catalogue lists
      // only entries of exactly 16, and a collection the server may only
      // read must still be listed and reachable by CD.
      if (kind == HostKind::Directory && directories_wanted) {
        matches.push_back({place, kAttributeDirectory});
      } else if (kind == HostKind::File && !directories_only) {
        std::uint8_t attribute = kAttributeArchive;
        if (detail == AttributeDetail::Full) {
          const HostResult<HostStatus> status = host.Status(JoinHostPath(directory, entry.host_name));
          if (!status.ok() || status->kind != HostKind::File) return;  // gone since the directory was read
          if (status->read_only) attribute |= kAttributeReadOnly;
        }
        matches.push_back({place, attribute});
      }
    };
    if (looked_up) {
      if (const IndexedEntry* entry = listing.FindSentName(*sent_name)) add(*entry);
      return;
    }
    const std::span<const IndexedEntry> entries = listing.entries();
    const std::span<const PaddedName> padded = listing.padded();
    const PaddedMatcher matcher(*wanted);
    if (directories_only) {
      for (const std::uint32_t place : listing.possible_directories()) {
        if (matcher.Matches(padded[place])) add(entries[place]);
      }
      return;
    }
    // The names that begin with the pattern's fixed first characters lie
    // together in the listing's order: only that run is tested.
    auto [place, end] = listing.PlacesWithPrefix(FixedPrefixOf(*wanted));
    for (; place < end; ++place) {
      if (matcher.Matches(padded[place])) add(entries[place]);
    }
  }
};

DosDisk::DosDisk(const std::filesystem::path& root)
    : impl_(std::make_unique<Impl>(std::make_unique<PosixFileSystem>(root))) {}

DosDisk::DosDisk(HostFileSystem& host) : impl_(std::make_unique<Impl>(host)) {}

DosDisk::~DosDisk() = default;

namespace {

// A DOS path as the line after the report shows it: from the root, '/'
// between the names, upper-cased as DOS names are ("TEMP/UNKNOWN in the
// served folder").
std::string ShownPath(const Levels& current, std::string_view dos_path) {
  const DosPath path = SplitDosPath(dos_path, kDirectoryPathLength);
  std::string shown;
  if (!path.absolute) {
    for (const Level& level : current) shown += level.host + "/";
  }
  for (const std::string& name : path.components) shown += UpperCaseAscii(name) + "/";
  if (!shown.empty()) shown.pop_back();
  return shown.empty() ? "the served folder" : shown + " in the served folder";
}

// The failure of a public service, with what it was doing for the line
// after the report.
[[noreturn]] void ThrowDescribed(Refusal refusal, CallSite where, const char* operation, const Levels& current,
                                 std::string_view dos_path) {
  where.Calls(operation);
  FileError error(refusal.code, where, refusal.host_error);
  error.Describe(operation, ShownPath(current, dos_path));
  throw error;
}

template <typename T>
T OrThrowDescribed(DosResult<T>&& result, const CallSite& where, const char* operation, const Levels& current,
                   std::string_view dos_path) {
  if (!result.ok()) ThrowDescribed({result.error(), result.host_error()}, where, operation, current, dos_path);
  return std::move(result.value());
}

void ThrowDescribedOnFailure(Refusal refusal, const CallSite& where, const char* operation, const Levels& current,
                             std::string_view dos_path) {
  if (refusal.code != 0) ThrowDescribed(refusal, where, operation, current, dos_path);
}

}  // namespace

DosFile DosDisk::Create(std::string_view name, RecordSize record_size, Where where) {
  if (write_protected_) ThrowDescribed({kWriteProtected, 0}, where, "create", impl_->current, name);
  return OrThrowDescribed(impl_->Create(name, record_size), where, "create", impl_->current, name);
}

DosFile DosDisk::Open(std::string_view name, RecordSize record_size, Where where) {
  return OrThrowDescribed(impl_->Open(name, record_size, write_protected_), where, "open", impl_->current, name);
}

void DosDisk::Erase(std::string_view name, Where where) {
  // A name that reaches no file is not found, write-protected or not.
  if (write_protected_) {
    auto target = impl_->LocateFile(name);
    const Refusal refusal = !target.ok()           ? Refusal{target.error(), target.host_error()}
                            : !target->host_name ? Refusal{kFileNotFound, 0}
                                                 : Refusal{kWriteProtected, 0};
    ThrowDescribed(refusal, where, "erase", impl_->current, name);
  }
  ThrowDescribedOnFailure(impl_->Erase(name), where, "erase", impl_->current, name);
}

void DosDisk::Rename(std::string_view from, std::string_view to, Where where) {
  if (write_protected_) ThrowDescribed({kWriteProtected, 0}, where, "rename", impl_->current, from);
  ThrowDescribedOnFailure(impl_->Rename(from, to), where, "rename", impl_->current, from);
}

bool DosDisk::MayWriteIn(std::string_view directory) {
  auto resolved = impl_->ResolveOnDriveC(directory, kDirectoryPathLength, kInvalidDrive, FinalPart::Descend);
  if (!resolved.ok()) return false;
  const HostResult<HostStatus> status = impl_->host.Status(HostPathOf(resolved->directory));
  return status.ok() && status->kind == HostKind::Directory && !status->read_only;
}

void DosDisk::BeginRequest() { impl_->index.BeginRequest(); }

bool DosDisk::NamesOpenFile(std::string_view name, const DosFile& file) const {
  if (!file.IsOpen()) return false;
  auto target = impl_->LocateFile(name);
  if (!target.ok() || !target->host_name) return false;  // a name that reaches nothing names no open file
  return impl_->host.SameFile(file.handle_, target->HostPath());
}

std::optional<DosEntry> DosSearch::Next() {
  if (next_ < dots_.size()) return dots_[next_++];
  if (next_ >= dots_.size() + matches_.size()) return std::nullopt;
  const Match& match = matches_[next_++ - dots_.size()];
  return DosEntry{std::string(listing_->entries()[match.entry].dos_name), match.attribute};
}

std::optional<DosEntry> DosDisk::FindFirst(std::string_view pattern, std::uint8_t attribute_mask, DosSearch& search,
                                           AttributeDetail detail) {
  search = DosSearch();
  impl_->Search(pattern, attribute_mask, detail, false, search.listing_, search.dots_, search.matches_);
  return search.Next();
}

std::optional<DosEntry> DosDisk::FindFirstSubdirectory(std::string_view pattern, DosSearch& search) {
  search = DosSearch();
  impl_->Search(pattern, kSearchDirectories, AttributeDetail::KindOnly, true, search.listing_, search.dots_,
                search.matches_);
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
    if (auto listing = impl_->ListingOf(HostPathOf(above)); listing.ok()) {
      if (const IndexedEntry* entry = listing.value()->FindHostName(level.host)) dos_name = entry->dos_name;
    }
    if (!text.empty()) text += '\\';
    text += dos_name;
    above.push_back(level);
  }
  return text;
}

void DosDisk::SelectDisk(std::uint8_t /*drive*/) {}

void DosDisk::ChangeDirectory(std::string_view path, Where where) {
  const Levels before = impl_->current;
  ThrowDescribedOnFailure(impl_->ChangeDirectory(path), where, "change to", before, path);
}

void DosDisk::MakeDirectory(std::string_view path, Where where) {
  if (write_protected_) ThrowDescribed({kWriteProtected, 0}, where, "make", impl_->current, path);
  ThrowDescribedOnFailure(impl_->MakeDirectory(path), where, "make", impl_->current, path);
}

void DosDisk::RemoveDirectory(std::string_view path, Where where) {
  if (write_protected_) ThrowDescribed({kWriteProtected, 0}, where, "remove", impl_->current, path);
  ThrowDescribedOnFailure(impl_->RemoveDirectory(path), where, "remove", impl_->current, path);
}

}  // namespace nibblewire
