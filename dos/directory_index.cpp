#include "dos/directory_index.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>

#include "dos/dos_names.h"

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
  return static_cast<std::size_t>(hash ^ (hash >> 29));
}

bool SameUpperCased(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperCaseByte(x) == UpperCaseByte(y); });
}

// Eight bytes of a name from byte at on, the first in the highest place and
// zeros past its end (no name holds one), so that comparing two keys
// compares those bytes of the names in byte order.
std::uint64_t OrderKey(std::string_view name, std::size_t at) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    key <<= 8;
    if (at + i < name.size()) key |= static_cast<unsigned char>(name[at + i]);
  }
  return key;
}

struct KeyedPlace {
  std::uint64_t key;
  std::uint32_t place;
  bool operator<(const KeyedPlace& other) const { return key < other.key; }
};

// Sorts places by the names they stand for, eight bytes at a time: a run of
// places whose names share the eight bytes at "at" is sorted on the next
// eight, so that a folder of names with one long prefix costs integer
// comparisons, not string ones. Names of one directory are distinct, and a
// run can only share a key when its names go on past it.
template <typename NameOf>
void SortByName(std::span<KeyedPlace> run, std::size_t at, const NameOf& name_of) {
  for (KeyedPlace& keyed : run) keyed.key = OrderKey(name_of(keyed.place), at);
  std::sort(run.begin(), run.end());
  for (std::size_t first = 0; first < run.size();) {
    std::size_t end = first + 1;
    while (end < run.size() && run[end].key == run[first].key) ++end;
    if (end - first > 1) SortByName(run.subspan(first, end - first), at + 8, name_of);
    first = end;
  }
}

template <typename NameOf>
std::vector<std::uint32_t> OrderByName(std::size_t count, const NameOf& name_of) {
  std::vector<KeyedPlace> keyed(count);
  for (std::size_t i = 0; i < count; ++i) keyed[i].place = static_cast<std::uint32_t>(i);
  SortByName(std::span(keyed), 0, name_of);
  std::vector<std::uint32_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = keyed[i].place;
  return order;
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
  const std::vector<std::uint32_t> by_host =
      OrderByName(host_entries.size(), [&](std::uint32_t i) -> std::string_view { return host_entries[i].name; });
  std::vector<std::string> host_names(host_entries.size());
  std::vector<std::pair<HostKind, bool>> kinds(host_entries.size());  // kind and link, in the same order
  for (std::size_t i = 0; i < by_host.size(); ++i) {
    HostDirectoryEntry& host = host_entries[by_host[i]];
    host_names[i] = std::move(host.name);
    kinds[i] = {host.kind, host.link};
  }
  // A folder of many names holds its peak here: what the host handed over goes first.
  std::vector<HostDirectoryEntry>().swap(host_entries);
  std::vector<std::string> dos_names = AssignDosNames(host_names);

  const std::vector<std::uint32_t> by_dos_name =
      OrderByName(dos_names.size(), [&](std::uint32_t i) -> std::string_view { return dos_names[i]; });
  entries_.reserve(host_names.size());
  padded_.reserve(host_names.size());
  by_host_name_.resize(host_names.size());
  for (const std::uint32_t i : by_dos_name) {
    by_host_name_[i] = static_cast<std::uint32_t>(entries_.size());
    const auto [kind, link] = kinds[i];
    entries_.push_back({std::move(dos_names[i]), kind, link, std::move(host_names[i])});
    padded_.push_back(PaddedDosName(entries_.back().dos_name));
  }
  IndexPlaces();
}

void DirectoryListing::IndexPlaces() {
  possible_directories_.clear();
  for (std::uint32_t place = 0; place < entries_.size(); ++place) {
    if (entries_[place].kind == HostKind::Directory || entries_[place].link) possible_directories_.push_back(place);
  }
  // The first in byte order of host names keeps an upper-cased name's slot:
  // entries are hashed in their own order, which the memory holds them in,
  // and a clash goes to the one of lower host rank.
  std::vector<std::uint32_t> host_rank(entries_.size());
  for (std::uint32_t rank = 0; rank < by_host_name_.size(); ++rank) host_rank[by_host_name_[rank]] = rank;
  std::size_t slots = 16;
  while (slots < 2 * entries_.size()) slots *= 2;
  upper_host_name_slots_.assign(slots, 0);
  for (std::uint32_t place = 0; place < entries_.size(); ++place) {
    const std::string& name = entries_[place].host_name;
    for (std::size_t slot = UpperCasedHash(name) & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      std::uint32_t& held = upper_host_name_slots_[slot];
      if (held == 0) {
        held = place + 1;
        break;
      }
      if (SameUpperCased(entries_[held - 1].host_name, name)) {
        if (host_rank[place] < host_rank[held - 1]) held = place + 1;
        break;
      }
    }
  }
}

std::shared_ptr<const DirectoryListing> DirectoryListing::WithEntry(const std::string& name, HostKind kind,
                                                                    const HostStamp& stamp) const {
  if (!IsValidDosName(name) || FindSentName(name) != nullptr) return nullptr;
  auto changed = std::make_shared<DirectoryListing>(*this);
  changed->stamp_ = stamp;
  const auto at = static_cast<std::uint32_t>(PlacesWithPrefix(name).first);
  changed->entries_.insert(changed->entries_.begin() + at, {name, kind, false, name});
  changed->padded_.insert(changed->padded_.begin() + at, PaddedDosName(name));
  for (std::uint32_t& place : changed->by_host_name_) place += place >= at ? 1 : 0;
  const auto host_at = std::lower_bound(
      changed->by_host_name_.begin(), changed->by_host_name_.end(), name,
      [&changed](std::uint32_t place, const std::string& host) { return changed->entries_[place].host_name < host; });
  changed->by_host_name_.insert(host_at, at);
  changed->IndexPlaces();
  return changed;
}

std::shared_ptr<const DirectoryListing> DirectoryListing::WithoutEntry(const std::string& host_name,
                                                                       const HostStamp& stamp) const {
  const IndexedEntry* entry = FindHostName(host_name);
  if (entry == nullptr || entry->dos_name != UpperCaseAscii(host_name) ||
      entry->dos_name.find('~') != std::string::npos) {
    return nullptr;
  }
  for (const IndexedEntry& other : entries_) {
    if (&other != entry && SameUpperCased(other.host_name, host_name)) return nullptr;
  }
  const auto at = static_cast<std::uint32_t>(entry - entries_.data());
  auto changed = std::make_shared<DirectoryListing>(*this);
  changed->stamp_ = stamp;
  changed->entries_.erase(changed->entries_.begin() + at);
  changed->padded_.erase(changed->padded_.begin() + at);
  std::erase(changed->by_host_name_, at);
  for (std::uint32_t& place : changed->by_host_name_) place -= place > at ? 1 : 0;
  changed->IndexPlaces();
  return changed;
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

std::pair<std::size_t, std::size_t> DirectoryListing::PlacesWithPrefix(std::string_view prefix) const {
  const auto first = std::lower_bound(entries_.begin(), entries_.end(), prefix,
                                      [](const IndexedEntry& entry, std::string_view name) { return entry.dos_name < name; });
  const auto end = std::partition_point(
      first, entries_.end(), [prefix](const IndexedEntry& entry) { return entry.dos_name.starts_with(prefix); });
  return {static_cast<std::size_t>(first - entries_.begin()), static_cast<std::size_t>(end - entries_.begin())};
}

const IndexedEntry* DirectoryListing::FindHostName(std::string_view host_name) const {
  const auto found = std::lower_bound(
      by_host_name_.begin(), by_host_name_.end(), host_name,
      [this](std::uint32_t place, std::string_view name) { return entries_[place].host_name < name; });
  return found != by_host_name_.end() && entries_[*found].host_name == host_name ? &entries_[*found] : nullptr;
}

HostResult<std::shared_ptr<const DirectoryListing>> DirectoryIndex::Listing(const std::string& host_path) {
  using Result = HostResult<std::shared_ptr<const DirectoryListing>>;
  const HostResult<HostStatus> status = host_.Status(host_path);
  if (!status.ok()) return Result::Failure(status.error());
  if (status->kind != HostKind::Directory) return Result::Failure(ENOTDIR);
  if (const auto kept = listings_.find(host_path); kept != listings_.end()) {
    const HostStamp& stamp = kept->second.listing->stamp();
    const bool this_request = request_ != 0 && kept->second.request == request_;
    if ((stamp.settled || this_request) && stamp.SameAs(status->stamp)) return kept->second.listing;
    listings_.erase(kept);
  }
  HostResult<std::vector<HostDirectoryEntry>> entries = host_.ListDirectory(host_path);
  if (!entries.ok()) return Result::Failure(entries.error());
  auto listing = std::make_shared<const DirectoryListing>(std::move(entries.value()), status->stamp);
  if (listings_.size() >= kKeptDirectories) listings_.clear();
  listings_.emplace(host_path, Kept{listing, request_});
  return listing;
}

template <typename Change>
void DirectoryIndex::Update(const std::string& host_path, Change change) {
  const auto kept = listings_.find(host_path);
  if (kept == listings_.end()) return;
  const HostResult<HostStatus> status = host_.Status(host_path);
  std::shared_ptr<const DirectoryListing> changed;
  if (status.ok() && status->kind == HostKind::Directory) changed = change(*kept->second.listing, status->stamp);
  if (changed == nullptr) {
    listings_.erase(kept);
    return;
  }
  kept->second = {std::move(changed), request_};
}

void DirectoryIndex::Added(const std::string& host_path, const std::string& name, HostKind kind) {
  Update(host_path, [&](const DirectoryListing& listing, const HostStamp& stamp) {
    return listing.WithEntry(name, kind, stamp);
  });
}

void DirectoryIndex::Removed(const std::string& host_path, const std::string& host_name) {
  Update(host_path, [&](const DirectoryListing& listing, const HostStamp& stamp) {
    return listing.WithoutEntry(host_name, stamp);
  });
}

HostKind DirectoryIndex::KindOf(const std::string& host_path, const IndexedEntry& entry) {
  if (!entry.link) return entry.kind;
  const HostResult<HostStatus> status = host_.Status(JoinHostPath(host_path, entry.host_name));
  return status.ok() ? status->kind : HostKind::Other;
}

}  // namespace nibblewire
