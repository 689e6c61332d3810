// SPDX-License-Identifier: GPL-3.0-or-later
#include "dos/directory_index.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <span>
#include <thread>
#include <utility>

#include "dos/dos_names.h"
#include "dos/name_order.h"

namespace nibblewire {
namespace {

// Directories kept at once; the served folder, the scratch directory and a
// few that the Spectrum has walked through.
constexpr std::size_t kKeptDirectories = 32;

// Longer than two ticks of any clock that keeps fractions of a second: a
// file system that keeps whole seconds is read again instead.
constexpr std::chrono::milliseconds kLongestSettleWait(50);

// The ASCII letters of eight bytes upper-cased, all at once: a byte gets
// 0x20 less when it lies in 'a'..'z'.
std::uint64_t UpperCasedWord(std::uint64_t word) {
  // Multiplying a byte by kOnes copies it into all eight bytes. Taking the high bits off first
  // leaves at most 0x7F a byte, and 0x7F + 0x1F is 0x9E, so no sum carries into the next byte.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  const std::uint64_t seven_bits = word & ~kHighBits;
  const std::uint64_t from_a = seven_bits + (0x80 - 'a') * kOnes;      // high bit: at least 'a'
  const std::uint64_t past_z = seven_bits + (0x80 - 'z' - 1) * kOnes;  // high bit: past 'z'
  // One high bit without the other means 'a'..'z': 'z' (0x7A) gives 0x99 and 0x7F, so it counts,
  // while '{' (0x7B) gives 0x9A and 0x80, so it does not. ~word leaves out bytes of 0x80 and more,
  // which only look like letters once their high bit is off.
  const std::uint64_t lower = (from_a ^ past_z) & ~word & kHighBits;
  // 0x80 >> 2 is the 0x20 between the cases. A marked byte is at least 0x61, so the subtraction
  // never borrows from its neighbour.
  return word - (lower >> 2);
}

// A hash of a name with its ASCII letters upper-cased, eight bytes a step.
std::uint64_t UpperCasedHash(std::string_view name) {
  std::uint64_t hash = name.size() * 0x9E3779B97F4A7C15u;
  for (std::size_t at = 0; at < name.size(); at += 8) {
    hash = (hash ^ UpperCasedWord(NameWordAt(name, at))) * 0xFF51AFD7ED558CCDu;
    // A product carries only upwards, so its high half is folded into the low bits, which choose
    // the slot in IndexPlaces.
    hash ^= hash >> 32;
  }
  return hash;
}

bool SameUpperCased(std::string_view a, std::string_view b) {
  // The loop is bounded by the length of a alone, so the lengths must agree before it runs.
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); at += 8) {
    if (UpperCasedWord(NameWordAt(a, at)) != UpperCasedWord(NameWordAt(b, at))) return false;
  }
  return true;
}

}  // namespace

std::string JoinHostPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty()) path += '/';
  path += name;
  return path;
}

DirectoryListing::DirectoryListing(HostDirectoryEntries host_entries, const HostStamp& stamp) : stamp_(stamp) {
  // front() needs a name of at least one character.
  std::erase_if(host_entries.entries,
                [&](const HostDirectoryEntry& entry) { return host_entries.NameOf(entry).front() == '.'; });
  // Aliases are given in byte order of the host names, and the host names
  // are kept in that order, so that the passes below (aliases, the hash of
  // upper-cased names) and look-ups by host name run through them in one
  // sweep rather than at random.
  HostDirectoryEntries by_host = SortedByName(std::move(host_entries));
  const std::size_t count = by_host.entries.size();
  // The text is moved to its final place before any view of it is taken. texts_ holds pointers, so
  // the strings stay where they are when it grows or when a listing is copied.
  const std::string& host_text = *texts_.emplace_back(std::make_shared<const std::string>(std::move(by_host.names)));
  std::vector<std::string_view> names(count);
  for (std::size_t i = 0; i < count; ++i) {
    names[i] = std::string_view(host_text.data() + by_host.entries[i].name_offset, by_host.entries[i].name_length);
  }
  std::vector<ShortDosName> dos_names(count);
  AssignDosNames(names, dos_names);

  // From here i is a place in host-name order, and by_dos_name lists those places in the order of
  // their DOS names.
  const std::vector<std::uint32_t> by_dos_name = OrderByName(dos_names);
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
    // This inverts by_dos_name: if that is {2, 0, 1}, host name 2 goes to place 0, 0 to place 1
    // and 1 to place 2, so by_host_name_ becomes {1, 2, 0}.
    by_host_name_[i] = static_cast<std::uint32_t>(entries_.size());
    const std::string_view dos_name = std::string_view(*dos_text).substr(dos_at, dos_names[i].length);
    dos_at += dos_names[i].length;
    entries_.push_back({dos_name, names[i], by_host.entries[i].kind, by_host.entries[i].link});
    padded_.push_back(PaddedDosName(dos_name));
  }
  IndexPlaces(names);
}

std::vector<std::string_view> DirectoryListing::HostNamesInOrder() const {
  std::vector<std::string_view> names(by_host_name_.size());
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = entries_[by_host_name_[i]].host_name;
  return names;
}

void DirectoryListing::IndexPlaces(std::span<const std::string_view> host_names) {
  // A changed listing starts as a copy, so what it brought along from the old one is dropped and
  // built again.
  possible_directories_.clear();
  for (std::uint32_t place = 0; place < entries_.size(); ++place) {
    if (entries_[place].kind == HostKind::Directory || entries_[place].link) possible_directories_.push_back(place);
  }
  // The first in byte order of host names keeps an upper-cased name's slot,
  // so the entries go in in that order and a clash leaves the slot as it is.
  std::size_t slots = 16;
  while (slots < 2 * entries_.size()) slots *= 2;
  // The table is a power of two, so that a mask can wrap the slot, and at most half full, so that
  // every probe meets an empty slot. Twenty entries need 40 slots and get 64; an empty listing
  // still has 16.
  upper_host_name_slots_.assign(slots, 0);
  auto put = [this, slots](std::uint64_t hash, std::uint32_t place) {
    for (std::size_t slot = hash & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      std::uint64_t& held = upper_host_name_slots_[slot];
      if (held == 0) {
        held = (hash >> 32 << 32) | (place + 1);
        return;
      }
      // The stored high half of the hash settles most mismatches without touching the names; only
      // when it agrees are the names themselves compared.
      if ((held >> 32) == (hash >> 32) &&
          SameUpperCased(entries_[(held & 0xFFFFFFFFu) - 1].host_name, entries_[place].host_name)) {
        return;
      }
    }
  };
  // A table bigger than the caches is filled a part at a time: the names
  // are hashed in the order they lie in, then put in by the part of the
  // table their first slot falls in. Linear probing finds a name whatever
  // order the names went in, and the names of one upper-cased form, which
  // share their first slot, keep the order of host names.
  constexpr std::size_t kSlotsAPart = 8192;  // 64 KB
  // Up to 4096 entries fit a table of this size and go straight in.
  if (slots <= kSlotsAPart) {
    for (std::size_t i = 0; i < host_names.size(); ++i) put(UpperCasedHash(host_names[i]), by_host_name_[i]);
    return;
  }
  const int part_shift = std::countr_zero(kSlotsAPart);
  // Each count is kept one element past its part, so that the running sum turns counts into
  // starts. With 5000 names there are 16384 slots in two parts; 3000 names in the first and 2000
  // in the second give {0, 3000, 2000}, then {0, 3000, 5000}.
  std::vector<std::uint32_t> part_starts(slots / kSlotsAPart + 1);
  std::vector<std::uint64_t> hashes(host_names.size());
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    hashes[i] = UpperCasedHash(host_names[i]);
    ++part_starts[((hashes[i] & (slots - 1)) >> part_shift) + 1];
  }
  for (std::size_t part = 1; part < part_starts.size(); ++part) part_starts[part] += part_starts[part - 1];
  struct Hashed {
    std::uint64_t hash;
    std::uint32_t place;
  };
  std::vector<Hashed> by_part(host_names.size());
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    // Each start moves on as its part fills, so names of one part stay in the order they were met.
    by_part[part_starts[(hashes[i] & (slots - 1)) >> part_shift]++] = {hashes[i], by_host_name_[i]};
  }
  for (const Hashed& hashed : by_part) put(hashed.hash, hashed.place);
}

std::shared_ptr<const DirectoryListing> DirectoryListing::WithEntry(const std::string& name, HostKind kind,
                                                                    const HostStamp& stamp) const {
  if (!IsValidDosName(name) || FindSentName(name) != nullptr) return nullptr;
  // The change is made on a copy, so a search that still holds this listing goes on with its
  // entries and places as they were.
  auto changed = std::make_shared<DirectoryListing>(*this);
  changed->stamp_ = stamp;
  // The views must point into a text the new listing owns, not into the caller's name.
  const std::string_view text = *changed->texts_.emplace_back(std::make_shared<const std::string>(name));
  // No entry has this DOS name, so the start of its prefix run is where it belongs: GAMES goes in
  // ahead of GAMES2.
  const auto at = static_cast<std::uint32_t>(PlacesWithPrefix(name).first);
  changed->entries_.insert(changed->entries_.begin() + at, {text, text, kind, false});
  changed->padded_.insert(changed->padded_.begin() + at, PaddedDosName(name));
  // Places at or past the new entry move up before the search below, which reads host names
  // through them. With at = 1, {1, 2, 0} becomes {2, 3, 0}, and then 1 is inserted.
  for (std::uint32_t& place : changed->by_host_name_) place += place >= at ? 1 : 0;
  const auto host_at = std::lower_bound(
      changed->by_host_name_.begin(), changed->by_host_name_.end(), text,
      [&changed](std::uint32_t place, std::string_view host) { return changed->entries_[place].host_name < host; });
  changed->by_host_name_.insert(host_at, at);
  changed->IndexPlaces(changed->HostNamesInOrder());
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
  // The entry points into this listing, so its place is taken here and used on the copy.
  const auto at = static_cast<std::uint32_t>(entry - entries_.data());
  auto changed = std::make_shared<DirectoryListing>(*this);
  changed->stamp_ = stamp;
  changed->entries_.erase(changed->entries_.begin() + at);
  changed->padded_.erase(changed->padded_.begin() + at);
  // The removed place goes first, then the higher ones close the gap: with at = 1, {2, 3, 0, 1}
  // becomes {2, 3, 0} and then {1, 2, 0}.
  std::erase(changed->by_host_name_, at);
  for (std::uint32_t& place : changed->by_host_name_) place -= place > at ? 1 : 0;
  changed->IndexPlaces(changed->HostNamesInOrder());
  return changed;
}

const IndexedEntry* DirectoryListing::FindSentName(std::string_view sent_name) const {
  const auto dos = std::lower_bound(entries_.begin(), entries_.end(), sent_name,
                                    [](const IndexedEntry& entry, std::string_view name) { return entry.dos_name < name; });
  if (dos != entries_.end() && dos->dos_name == sent_name) return &*dos;
  const std::size_t mask = upper_host_name_slots_.size() - 1;
  const std::uint64_t hash = UpperCasedHash(sent_name);
  // An empty slot ends the search. That holds because entries are never taken out of the table
  // singly: each change of a listing fills it afresh.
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
  // From first on, the names with the prefix come before all others, as partition_point requires.
  // For GA among FOX, GAME1, GAMES and HAT the result is {1, 3}; without a match both ends are
  // equal.
  const auto end = std::partition_point(
      first, entries_.end(), [prefix](const IndexedEntry& entry) { return entry.dos_name.starts_with(prefix); });
  return {static_cast<std::size_t>(first - entries_.begin()), static_cast<std::size_t>(end - entries_.begin())};
}

const IndexedEntry* DirectoryListing::FindHostName(std::string_view host_name) const {
  // This look-up is exact, byte for byte, and goes through by_host_name_ because entries_ itself
  // is in DOS-name order.
  const auto found = std::lower_bound(
      by_host_name_.begin(), by_host_name_.end(), host_name,
      [this](std::uint32_t place, std::string_view name) { return entries_[place].host_name < name; });
  return found != by_host_name_.end() && entries_[*found].host_name == host_name ? &entries_[*found] : nullptr;
}

HostResult<std::shared_ptr<const DirectoryListing>> DirectoryIndex::Listing(const std::string& host_path) {
  using Result = HostResult<std::shared_ptr<const DirectoryListing>>;
  // The stamp is taken before the directory is read: one taken afterwards could vouch for a change
  // that the entries had missed.
  HostResult<HostStatus> status = host_.KindAndStamp(host_path);
  if (!status.ok()) return Result::Failure(status.error());
  if (status->kind != HostKind::Directory) return Result::Failure(ENOTDIR);
  bool worth_a_wait = false;
  if (const auto kept = listings_.find(host_path); kept != listings_.end()) {
    const HostStamp& stamp = kept->second.listing->stamp();
    const bool this_request = request_ != 0 && kept->second.request == request_;
    if ((stamp.settled || this_request) && stamp.SameAs(status->stamp)) return kept->second.listing;
    // The size is read before the erase, which ends the life of kept and stamp. From then on a
    // failure leaves nothing kept for this path.
    worth_a_wait = kept->second.listing->entries().size() >= wait_from_;
    listings_.erase(kept);
  }
  const std::int64_t wait = status->stamp.settles_in;
  if (worth_a_wait && !status->stamp.settled && wait > 0 && std::chrono::nanoseconds(wait) <= kLongestSettleWait) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    // The wait made the first status old, so the stamp and the kind are asked for again; the
    // directory may have gone meanwhile.
    status = host_.KindAndStamp(host_path);
    if (!status.ok()) return Result::Failure(status.error());
    if (status->kind != HostKind::Directory) return Result::Failure(ENOTDIR);
  }
  HostResult<HostDirectoryEntries> entries = host_.ListDirectory(host_path);
  if (!entries.ok()) return Result::Failure(entries.error());
  auto listing = std::make_shared<const DirectoryListing>(std::move(entries.value()), status->stamp);
  // When full, everything is dropped at once rather than the oldest. Callers that hold a listing
  // share its ownership and are not affected.
  if (listings_.size() >= kKeptDirectories) listings_.clear();
  listings_.emplace(host_path, Kept{listing, request_});
  return listing;
}

template <typename Change>
void DirectoryIndex::Update(const std::string& host_path, Change change) {
  const auto kept = listings_.find(host_path);
  if (kept == listings_.end()) return;
  // The stamp is asked for after the host has made the change, so Added and Removed must be called
  // only once it has succeeded.
  const HostResult<HostStatus> status = host_.KindAndStamp(host_path);
  std::shared_ptr<const DirectoryListing> changed;
  if (status.ok() && status->kind == HostKind::Directory) changed = change(*kept->second.listing, status->stamp);
  // A failed status, a path that is no longer a directory and a change the listing refuses all end
  // here, and the next Listing call reads the folder again.
  if (changed == nullptr) {
    listings_.erase(kept);
    return;
  }
  // Marking the current request lets the rest of it use this listing even though the fresh stamp
  // may not have settled.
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
  // A link whose target cannot be looked up counts as Other, so path resolution does not enter it
  // and searches, which take only files and directories, pass over it.
  return status.ok() ? status->kind : HostKind::Other;
}

}  // namespace nibblewire
