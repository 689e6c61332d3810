// SPDX-License-Identifier: GPL-3.0-or-later
#include "dos/directory_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>
#include <thread>
#include <utility>

#include "dos/dos_names.h"

namespace nibblewire {
namespace {

// Directories kept at once; the served folder, the scratch directory and a
// few that the Spectrum has walked through.
constexpr std::size_t kKeptDirectories = 32;

// Longer than two ticks of any clock that keeps fractions of a second: a
// file system that keeps whole seconds is read again instead.
constexpr std::chrono::milliseconds kLongestSettleWait(50);

// Up to eight bytes of a name from byte at on, in memory order, zeros past
// its end.
std::uint64_t WordAt(std::string_view name, std::size_t at) {
  std::uint64_t word = 0;
  if (at + 8 <= name.size()) {
    std::memcpy(&word, name.data() + at, 8);
  } else if (at < name.size()) {
    std::memcpy(&word, name.data() + at, name.size() - at);
  }
  return word;
}

// The ASCII letters of eight bytes upper-cased, all at once: a byte gets
// 0x20 less when it lies in 'a'..'z'.
std::uint64_t UpperCasedWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  const std::uint64_t seven_bits = word & ~kHighBits;
  const std::uint64_t from_a = seven_bits + (0x80 - 'a') * kOnes;      // high bit: at least 'a'
  const std::uint64_t past_z = seven_bits + (0x80 - 'z' - 1) * kOnes;  // high bit: past 'z'
  const std::uint64_t lower = (from_a ^ past_z) & ~word & kHighBits;
  return word - (lower >> 2);
}

// A hash of a name with its ASCII letters upper-cased, eight bytes a step.
std::uint64_t UpperCasedHash(std::string_view name) {
  std::uint64_t hash = name.size() * 0x9E3779B97F4A7C15u;
  for (std::size_t at = 0; at < name.size(); at += 8) {
    hash = (hash ^ UpperCasedWord(WordAt(name, at))) * 0xFF51AFD7ED558CCDu;
    hash ^= hash >> 32;
  }
  return hash;
}

bool SameUpperCased(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); at += 8) {
    if (UpperCasedWord(WordAt(a, at)) != UpperCasedWord(WordAt(b, at))) return false;
  }
  return true;
}

// Eight bytes of a name from byte at on, the first in the highest place and
// zeros past its end (no name holds one), so that comparing two keys
// compares those bytes of the names in byte order.
std::uint64_t OrderKey(std::string_view name, std::size_t at) {
  const std::uint64_t word = WordAt(name, at);
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
  return word;
}

struct KeyedPlace {
  std::uint64_t key;
  std::uint32_t place;
  bool operator<(const KeyedPlace& other) const { return key < other.key; }
};

// Runs shorter than this are sorted by comparisons; longer ones by their
// keys' bytes, which costs the same for each place however many there are.
constexpr std::size_t kRadixSortFrom = 1024;

// Sorts a run by key, one byte a pass from the lowest, each pass keeping the
// order of the one before; a byte that every key shares needs no pass.
void RadixSort(std::span<KeyedPlace> run) {
  constexpr int kBytes = 8;
  std::array<std::array<std::uint32_t, 256>, kBytes> counts{};
  for (const KeyedPlace& keyed : run) {
    for (int byte = 0; byte < kBytes; ++byte) ++counts[byte][(keyed.key >> (8 * byte)) & 0xFF];
  }
  std::vector<KeyedPlace> scratch(run.size());
  std::span<KeyedPlace> from = run;
  std::span<KeyedPlace> to = scratch;
  for (int byte = 0; byte < kBytes; ++byte) {
    std::array<std::uint32_t, 256>& places = counts[byte];
    if (places[(run.front().key >> (8 * byte)) & 0xFF] == run.size()) continue;
    std::uint32_t next = 0;
    for (std::uint32_t& place : places) next += std::exchange(place, next);
    for (const KeyedPlace& keyed : from) to[places[(keyed.key >> (8 * byte)) & 0xFF]++] = keyed;
    std::swap(from, to);
  }
  if (from.data() != run.data()) std::copy(from.begin(), from.end(), run.begin());
}

// Sorts places by the names they stand for, eight bytes at a time: a run of
// places whose names share the eight bytes at "at" is sorted on the next
// eight, so that a folder of names with one long prefix costs integer
// comparisons, not string ones, and a run that shares them all is not
// sorted on them at all. Names of one directory are distinct, and a run can
// only share a key when its names go on past it.
template <typename NameOf>
void SortByName(std::span<KeyedPlace> run, std::size_t at, const NameOf& name_of) {
  bool one_key = true;
  for (KeyedPlace& keyed : run) {
    keyed.key = OrderKey(name_of(keyed.place), at);
    one_key = one_key && keyed.key == run.front().key;
  }
  if (one_key) {
    SortByName(run, at + 8, name_of);
    return;
  }
  if (run.size() >= kRadixSortFrom) {
    RadixSort(run);
  } else {
    std::sort(run.begin(), run.end());
  }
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
  if (count > 1) SortByName(std::span(keyed), 0, name_of);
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

DirectoryListing::DirectoryListing(HostDirectoryEntries host_entries, const HostStamp& stamp) : stamp_(stamp) {
  const std::string_view listed_names = host_entries.names;
  std::vector<HostDirectoryEntry>& listed = host_entries.entries;
  auto name_of_listed = [&](const HostDirectoryEntry& entry) {
    return listed_names.substr(entry.name_offset, entry.name_length);
  };
  std::erase_if(listed, [&](const HostDirectoryEntry& entry) { return name_of_listed(entry).front() == '.'; });
  // Aliases are given in byte order of the host names.
  const std::vector<std::uint32_t> by_host =
      OrderByName(listed.size(), [&](std::uint32_t i) { return name_of_listed(listed[i]); });
  // The host names are kept in that order, so that the passes below (aliases,
  // the hash of upper-cased names) and look-ups by host name run through
  // them in one sweep rather than at random.
  const std::size_t count = listed.size();
  std::size_t host_text_length = 0;
  for (const HostDirectoryEntry& entry : listed) host_text_length += entry.name_length;
  auto host_text = std::make_shared<std::string>();
  host_text->reserve(host_text_length);
  std::vector<std::pair<HostKind, bool>> kinds(count);  // kind and link, in the same order
  for (std::size_t i = 0; i < count; ++i) {
    const HostDirectoryEntry& host = listed[by_host[i]];
    host_text->append(name_of_listed(host));
    kinds[i] = {host.kind, host.link};
  }
  std::vector<std::string_view> names(count);
  for (std::size_t i = 0, at = 0; i < count; ++i) {
    names[i] = std::string_view(*host_text).substr(at, listed[by_host[i]].name_length);
    at += names[i].size();
  }
  texts_.push_back(std::move(host_text));
  // A folder of many names holds its peak here: what the host handed over goes first.
  HostDirectoryEntries().entries.swap(listed);
  std::string().swap(host_entries.names);
  std::vector<ShortDosName> dos_names(count);
  AssignDosNames(names, dos_names);

  const std::vector<std::uint32_t> by_dos_name =
      OrderByName(count, [&](std::uint32_t i) { return dos_names[i].view(); });
  std::size_t dos_text_length = 0;
  for (const ShortDosName& name : dos_names) dos_text_length += name.length;
  auto dos_text = std::make_shared<std::string>();
  dos_text->reserve(dos_text_length);
  for (const std::uint32_t i : by_dos_name) dos_text->append(dos_names[i].view());
  texts_.push_back(dos_text);
  entries_.reserve(count);
  padded_.reserve(count);
  by_host_name_.resize(count);
  std::size_t dos_at = 0;
  for (const std::uint32_t i : by_dos_name) {
    by_host_name_[i] = static_cast<std::uint32_t>(entries_.size());
    const std::string_view dos_name = std::string_view(*dos_text).substr(dos_at, dos_names[i].length);
    dos_at += dos_names[i].length;
    entries_.push_back({dos_name, names[i], kinds[i].first, kinds[i].second});
    padded_.push_back(PaddedDosName(dos_name));
  }
  IndexPlaces();
}

void DirectoryListing::IndexPlaces() {
  possible_directories_.clear();
  for (std::uint32_t place = 0; place < entries_.size(); ++place) {
    if (entries_[place].kind == HostKind::Directory || entries_[place].link) possible_directories_.push_back(place);
  }
  // The first in byte order of host names keeps an upper-cased name's slot,
  // so the entries go in in that order and a clash leaves the slot as it is.
  std::size_t slots = 16;
  while (slots < 2 * entries_.size()) slots *= 2;
  upper_host_name_slots_.assign(slots, 0);
  for (const std::uint32_t place : by_host_name_) {
    const std::string_view name = entries_[place].host_name;
    const std::uint64_t hash = UpperCasedHash(name);
    for (std::size_t slot = hash & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      std::uint64_t& held = upper_host_name_slots_[slot];
      if (held == 0) {
        held = (hash >> 32 << 32) | (place + 1);
        break;
      }
      if ((held >> 32) == (hash >> 32) && SameUpperCased(entries_[(held & 0xFFFFFFFFu) - 1].host_name, name)) break;
    }
  }
}

std::shared_ptr<const DirectoryListing> DirectoryListing::WithEntry(const std::string& name, HostKind kind,
                                                                    const HostStamp& stamp) const {
  if (!IsValidDosName(name) || FindSentName(name) != nullptr) return nullptr;
  auto changed = std::make_shared<DirectoryListing>(*this);
  changed->stamp_ = stamp;
  const std::string_view text = *changed->texts_.emplace_back(std::make_shared<const std::string>(name));
  const auto at = static_cast<std::uint32_t>(PlacesWithPrefix(name).first);
  changed->entries_.insert(changed->entries_.begin() + at, {text, text, kind, false});
  changed->padded_.insert(changed->padded_.begin() + at, PaddedDosName(name));
  for (std::uint32_t& place : changed->by_host_name_) place += place >= at ? 1 : 0;
  const auto host_at = std::lower_bound(
      changed->by_host_name_.begin(), changed->by_host_name_.end(), text,
      [&changed](std::uint32_t place, std::string_view host) { return changed->entries_[place].host_name < host; });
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
  const std::uint64_t hash = UpperCasedHash(sent_name);
  for (std::size_t slot = hash & mask; upper_host_name_slots_[slot] != 0; slot = (slot + 1) & mask) {
    const std::uint64_t held = upper_host_name_slots_[slot];
    if ((held >> 32) != (hash >> 32)) continue;
    const IndexedEntry& entry = entries_[(held & 0xFFFFFFFFu) - 1];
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
  HostResult<HostStatus> status = host_.KindAndStamp(host_path);
  if (!status.ok()) return Result::Failure(status.error());
  if (status->kind != HostKind::Directory) return Result::Failure(ENOTDIR);
  bool worth_a_wait = false;
  if (const auto kept = listings_.find(host_path); kept != listings_.end()) {
    const HostStamp& stamp = kept->second.listing->stamp();
    const bool this_request = request_ != 0 && kept->second.request == request_;
    if ((stamp.settled || this_request) && stamp.SameAs(status->stamp)) return kept->second.listing;
    worth_a_wait = kept->second.listing->entries().size() >= wait_from_;
    listings_.erase(kept);
  }
  const std::int64_t wait = status->stamp.settles_in;
  if (worth_a_wait && !status->stamp.settled && wait > 0 && std::chrono::nanoseconds(wait) <= kLongestSettleWait) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    status = host_.KindAndStamp(host_path);
    if (!status.ok()) return Result::Failure(status.error());
    if (status->kind != HostKind::Directory) return Result::Failure(ENOTDIR);
  }
  HostResult<HostDirectoryEntries> entries = host_.ListDirectory(host_path);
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
  const HostResult<HostStatus> status = host_.KindAndStamp(host_path);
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
