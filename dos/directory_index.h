// SPDX-License-Identifier: GPL-3.0-or-later
// The host directories as DOS sees them, each read once and kept until it
// changes: its entries with their DOS names and aliases and their kinds, in
// the order of DOS names that searches hand them out in, and the orders and
// hashes that look-ups use.
//
// Every use of a directory first asks the host for its stamp (identity,
// change and modification times; one status call) and reads it again when
// the stamp differs, or had not settled when it was read by an earlier
// request, so that an entry added, removed or renamed from outside shows on
// the next request that looks, and nothing is served from a stale view. A
// large folder read again waits for its change to settle first, so that
// the read is kept.
// What the server itself makes or removes changes the kept listing in place. Hidden host dot-names are
// left out. The kind of a symbolic link is asked again at each use, since
// what it leads to can change without its directory changing.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dos/dos_match.h"
#include "host/host_file_system.h"

namespace nibblewire {

// Both names point into the texts their listing keeps, which never change.
struct IndexedEntry {
  std::string_view dos_name;
  std::string_view host_name;
  HostKind kind = HostKind::Other;  // as the directory read gave it
  bool link = false;
};

class DirectoryListing {
 public:
  DirectoryListing(HostDirectoryEntries host_entries, const HostStamp& stamp);

  // In ascending byte order of their DOS names, which are distinct, so that
  // a search and the listing it hands out run through memory in one sweep.
  std::span<const IndexedEntry> entries() const { return entries_; }
  // The padded DOS names of entries(), side by side in the same order, so
  // that a search for a pattern tests eleven bytes an entry.
  std::span<const PaddedName> padded() const { return padded_; }
  // Places in entries() of the directories and of the links, which may lead
  // to one: the only entries a search for subdirectories needs to look at.
  std::span<const std::uint32_t> possible_directories() const { return possible_directories_; }
  const HostStamp& stamp() const { return stamp_; }
  // The run of places in entries() whose DOS names begin with prefix, as
  // [first, end): every place for an empty prefix.
  std::pair<std::size_t, std::size_t> PlacesWithPrefix(std::string_view prefix) const;

  // The entry that a sent name (in the form SentName gives) reaches: the one
  // of that DOS name, else the first whose host name equals it without
  // regard to case; nothing when there is none.
  const IndexedEntry* FindSentName(std::string_view sent_name) const;
  const IndexedEntry* FindHostName(std::string_view host_name) const;

  // The listing with one entry more, made by the server under a name that
  // is its own DOS name and that no entry reaches, or with one entry less
  // whose DOS name is its host name upper-cased, with no '~' (which an
  // alias could take in its place) and no other host name of the same
  // letters: the only changes that leave every other DOS name as it was.
  // Nothing when the change is not such a one.
  std::shared_ptr<const DirectoryListing> WithEntry(const std::string& name, HostKind kind,
                                                    const HostStamp& stamp) const;
  std::shared_ptr<const DirectoryListing> WithoutEntry(const std::string& host_name, const HostStamp& stamp) const;

 private:
  // The texts the entries' names lie in: the host names as the directory
  // read handed them over, the DOS names, and one for each name the server
  // has added since. A changed listing shares them with the one it came from.
  std::vector<std::shared_ptr<const std::string>> texts_;
  std::vector<IndexedEntry> entries_;
  std::vector<PaddedName> padded_;
  std::vector<std::uint32_t> possible_directories_;
  // Places in entries() in ascending byte order of the host names.
  std::vector<std::uint32_t> by_host_name_;
  // Open addressing on the upper-cased host names: each slot holds the high
  // 32 bits of the name's hash beside 1 + the place of the first entry, in
  // byte order of host names, of one upper-cased name; 0 is an empty slot.
  std::vector<std::uint64_t> upper_host_name_slots_;
  HostStamp stamp_;

  // Fills the places of the directories and links and the hash of
  // upper-cased host names from entries_ and by_host_name_, the host names
  // given in that order, as they lie in memory after a read.
  void IndexPlaces(std::span<const std::string_view> host_names);
  std::vector<std::string_view> HostNamesInOrder() const;
};

// Folders of this many entries and more cost more to read than the wait
// for a fresh change to settle (two ticks of the host's clock).
inline constexpr std::size_t kWorthASettleWait = 10000;

class DirectoryIndex {
 public:
  // A kept listing of at least wait_from entries that has to be read again
  // while its folder's change has not settled waits for it to settle first
  // (two ticks of the host's clock, 50 ms at most), so that the
  // one read is kept: one read an outside change, not one now and one more
  // at the next request.
  explicit DirectoryIndex(HostFileSystem& host, std::size_t wait_from = kWorthASettleWait)
      : host_(host), wait_from_(wait_from) {}

  // The listing of the directory at a host path as it is now; the host's
  // error when it is no directory or cannot be read.
  HostResult<std::shared_ptr<const DirectoryListing>> Listing(const std::string& host_path);
  // The kind of an entry of the directory at host_path, a link's looked up now.
  HostKind KindOf(const std::string& host_path, const IndexedEntry& entry);
  // Drops what is kept of a directory the server has just changed.
  void Forget(const std::string& host_path) { listings_.erase(host_path); }
  // After the server has made or removed an entry of the directory at
  // host_path: the kept listing takes the change when the listing can
  // (DirectoryListing::WithEntry), stamped anew, and is dropped otherwise.
  void Added(const std::string& host_path, const std::string& name, HostKind kind);
  void Removed(const std::string& host_path, const std::string& host_name);

  // A request begins. A listing whose stamp had not settled is read again
  // at its next use, as a change in the same tick of the host's clock may
  // not show in it; within the request that read it (or changed it) it is
  // used on while its stamp stays the same, so that one request reads a
  // folder once. Before the first request, every use of such a listing
  // reads it again.
  void BeginRequest() { ++request_; }

 private:
  struct Kept {
    std::shared_ptr<const DirectoryListing> listing;
    std::uint64_t request = 0;  // the request that read it or changed it
  };
  template <typename Change>
  void Update(const std::string& host_path, Change change);

  HostFileSystem& host_;
  std::size_t wait_from_;
  std::unordered_map<std::string, Kept> listings_;
  std::uint64_t request_ = 0;  // 0 until the first request
};

// Host paths below the root: names joined by '/', "" for the root.
std::string JoinHostPath(std::string_view directory, std::string_view name);

}  // namespace nibblewire
