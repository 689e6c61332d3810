/*
 * Turns a host directory into a listing sorted by DOS name and keeps listings by path, reusing one
 * while the directory's stamp stays the same. A sent name is sought among the DOS names by binary
 * search, then in a hash table of upper-cased host names; a host name is sought through a second
 * index in host order. Both indexes hold places in entries_, so that vector must not be reordered
 * once the constructor has filled it.
 */
#include "platform/directory_index.h"

#include <algorithm>
#include <cerrno>
#include <numeric>

#include "platform/dos_names.h"

namespace nibblewire {
namespace {

// Directories kept at once; the served folder, the scratch directory and a
// few that the Spectrum has walked through.
constexpr std::size_t kKeptDirectories = 32;

char UpperCaseByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// FNV-1a over a name with its ASCII letters upper-cased.
std::size_t UpperCasedHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(UpperCaseByte(c));
    hash *= 1099511628211u;
  }
  // Slots are picked by the low bits alone, so higher bits are mixed into them.
  return static_cast<std::size_t>(hash ^ (hash >> 29));
}

bool SameUpperCased(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperCaseByte(x) == UpperCaseByte(y); });
}

}  // namespace

std::string JoinHostPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty()) path += '/';
  path += name;
  return path;
}

DirectoryListing::DirectoryListing(std::vector<HostDirectoryEntry> host_entries, const HostStamp& stamp)
    : stamp_(stamp) {
  std::erase_if(host_entries, [](const HostDirectoryEntry& entry) { return entry.name.front() == '.'; });
  // Aliases are given in byte order of the host names.
  std::sort(host_entries.begin(), host_entries.end(),
            [](const HostDirectoryEntry& a, const HostDirectoryEntry& b) { return a.name < b.name; });
  // The names are moved out, but kind and link stay in host_entries under the same index, where
  // the loop below still reads them.
  std::vector<std::string> host_names(host_entries.size());
  for (std::size_t i = 0; i < host_entries.size(); ++i) host_names[i] = std::move(host_entries[i].name);
  std::vector<std::string> dos_names = AssignDosNames(host_names);

  std::vector<std::uint32_t> by_dos_name(host_names.size());
  std::iota(by_dos_name.begin(), by_dos_name.end(), 0u);
  std::sort(by_dos_name.begin(), by_dos_name.end(),
            [&dos_names](std::uint32_t a, std::uint32_t b) { return dos_names[a] < dos_names[b]; });
  entries_.reserve(host_names.size());
  padded_.reserve(host_names.size());
  by_host_name_.resize(host_names.size());
  // Here i counts in host order and place in DOS order. If hosts "Zed" and "alpha" get ZED and
  // ALPHA, by_dos_name is {1, 0}, so alpha lands at place 0 and by_host_name_ becomes {1, 0}.
  for (const std::uint32_t i : by_dos_name) {
    const auto place = static_cast<std::uint32_t>(entries_.size());
    by_host_name_[i] = place;
    const HostDirectoryEntry& host = host_entries[i];
    // A link may lead to a directory, which is not known until KindOf asks, so it is kept as a
    // candidate.
    if (host.kind == HostKind::Directory || host.link) possible_directories_.push_back(place);
    entries_.push_back({std::move(dos_names[i]), host.kind, host.link, std::move(host_names[i])});
    padded_.push_back(PaddedDosName(entries_.back().dos_name));
  }

  // A power of two lets slots - 1 serve as the mask, and at least half the slots stay empty, so a
  // probe always meets a 0 and ends: 20 entries get 64 slots.
  std::size_t slots = 16;
  while (slots < 2 * entries_.size()) slots *= 2;
  upper_host_name_slots_.assign(slots, 0);
  for (const std::uint32_t place : by_host_name_) {
    const std::string& name = entries_[place].host_name;
    for (std::size_t slot = UpperCasedHash(name) & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      std::uint32_t& held = upper_host_name_slots_[slot];
      if (held == 0) {
        // Stored one higher, as 0 marks a free slot.
        held = place + 1;
        break;
      }
      if (SameUpperCased(entries_[held - 1].host_name, name)) break;  // the first keeps it
    }
  }
}

const IndexedEntry* DirectoryListing::FindSentName(std::string_view sent_name) const {
  const auto dos = std::lower_bound(entries_.begin(), entries_.end(), sent_name,
                                    [](const IndexedEntry& entry, std::string_view name) { return entry.dos_name < name; });
  if (dos != entries_.end() && dos->dos_name == sent_name) return &*dos;
  const std::size_t mask = upper_host_name_slots_.size() - 1;
  for (std::size_t slot = UpperCasedHash(sent_name) & mask; upper_host_name_slots_[slot] != 0; slot = (slot + 1) & mask) {
    const IndexedEntry& entry = entries_[upper_host_name_slots_[slot] - 1];
    if (SameUpperCased(entry.host_name, sent_name)) return &entry;
  }
  return nullptr;
}

const IndexedEntry* DirectoryListing::FindHostName(std::string_view host_name) const {
  const auto found = std::lower_bound(
      by_host_name_.begin(), by_host_name_.end(), host_name,
      [this](std::uint32_t place, std::string_view name) { return entries_[place].host_name < name; });
  return found != by_host_name_.end() && entries_[*found].host_name == host_name ? &entries_[*found] : nullptr;
}

HostResult<std::shared_ptr<const DirectoryListing>> DirectoryIndex::Listing(const std::string& host_path) {
  using Result = HostResult<std::shared_ptr<const DirectoryListing>>;
  // The stamp is taken before the names are read: a change during the read then leaves the older
  // stamp on the listing, so a later call can see the difference.
  const HostResult<HostStatus> status = host_.Status(host_path);
  if (!status.ok()) return Result::Failure(status.error());
  if (status->kind != HostKind::Directory) return Result::Failure(ENOTDIR);
  if (const auto kept = listings_.find(host_path); kept != listings_.end()) {
    // A listing whose stamp was not settled is read again even if the stamp still matches.
    if (kept->second->stamp().settled && kept->second->stamp().SameAs(status->stamp)) return kept->second;
    listings_.erase(kept);
  }
  HostResult<std::vector<HostDirectoryEntry>> entries = host_.ListDirectory(host_path);
  if (!entries.ok()) return Result::Failure(entries.error());
  auto listing = std::make_shared<const DirectoryListing>(std::move(entries.value()), status->stamp);
  // A full cache is emptied whole; callers that hold a shared_ptr keep their listing alive.
  if (listings_.size() >= kKeptDirectories) listings_.clear();
  listings_.emplace(host_path, listing);
  return listing;
}

// A link's target can change without altering the directory that holds the link, so it is looked
// up on each call; a failed lookup counts as Other.
HostKind DirectoryIndex::KindOf(const std::string& host_path, const IndexedEntry& entry) {
  if (!entry.link) return entry.kind;
  const HostResult<HostStatus> status = host_.Status(JoinHostPath(host_path, entry.host_name));
  return status.ok() ? status->kind : HostKind::Other;
}

}  // namespace nibblewire
