// SPDX-License-Identifier: GPL-3.0-or-later
#include "dos/name_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>
#include <utility>

namespace nibblewire {
namespace {

// Eight bytes of a name from byte at on, the first in the highest place and
// zeros past its end (no name holds one), so that comparing two keys
// compares those bytes of the names in byte order.
std::uint64_t OrderKey(std::string_view name, std::size_t at) {
  const std::uint64_t word = NameWordAt(name, at);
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

// Sorts a run by one of its records' keys, one byte a pass from the lowest,
// each pass keeping the order of the one before; a byte that every key
// shares needs no pass.
template <typename Record, std::uint64_t Record::*kKey>
void RadixSort(std::span<Record> run) {
  constexpr int kBytes = 8;
  std::array<std::array<std::uint32_t, 256>, kBytes> counts{};
  for (const Record& keyed : run) {
    for (int byte = 0; byte < kBytes; ++byte) ++counts[byte][(keyed.*kKey >> (8 * byte)) & 0xFF];
  }
  std::vector<Record> scratch(run.size());
  std::span<Record> from = run;
  std::span<Record> to = scratch;
  for (int byte = 0; byte < kBytes; ++byte) {
    std::array<std::uint32_t, 256>& places = counts[byte];
    if (places[(run.front().*kKey >> (8 * byte)) & 0xFF] == run.size()) continue;
    std::uint32_t next = 0;
    for (std::uint32_t& place : places) next += std::exchange(place, next);
    for (const Record& keyed : from) to[places[(keyed.*kKey >> (8 * byte)) & 0xFF]++] = keyed;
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
    RadixSort<KeyedPlace, &KeyedPlace::key>(run);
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

// Places 0..count-1 sorted by name_of(place), whose names share their first
// `shared` bytes.
template <typename NameOf>
std::vector<KeyedPlace> SortedPlaces(std::size_t count, std::size_t shared, const NameOf& name_of) {
  std::vector<KeyedPlace> keyed(count);
  for (std::size_t i = 0; i < count; ++i) keyed[i].place = static_cast<std::uint32_t>(i);
  if (count > 1) SortByName(std::span(keyed), shared, name_of);
  return keyed;
}

// Runs of at most this many names are sorted where they lie: a run, its
// names' text, its keys and their scratch fit the second-level cache.
constexpr std::size_t kCacheRun = 4096;

// Names of a run: entries and the text that they point into.
struct NamesView {
  std::string_view text;
  std::span<const HostDirectoryEntry> entries;
  std::string_view NameOf(std::size_t i) const {
    return std::string_view(text.data() + entries[i].name_offset, entries[i].name_length);
  }
};

// Where a bucket lies: its entries from place on, its text from text_at on.
struct Bucket {
  std::size_t names = 0;
  std::size_t bytes = 0;
  std::size_t place = 0;
  std::size_t text_at = 0;
};

// The sort of one folder into two buffers of the folder's size: the result,
// and a spare (the host's listing, once spread) that each spreading writes
// into when its run lies in the result. A run holds the same places of entries and text in both, so that
// a bucket always lands where its sorted names will end.
class BucketSort {
 public:
  explicit BucketSort(HostDirectoryEntries listed) : listed_(std::move(listed)) {}

  HostDirectoryEntries Sort() {
    const std::size_t count = listed_.entries.size();
    std::size_t bytes = 0;
    for (const HostDirectoryEntry& entry : listed_.entries) bytes += entry.name_length;
    sorted_.names.resize(bytes);
    sorted_.entries.resize(count);
    const NamesView input{listed_.names, listed_.entries};
    if (count <= kCacheRun) {
      SortInPlace(input, nullptr, 0, count, 0, 0);
      return std::move(sorted_);
    }
    const std::size_t depth = CommonPrefix(input, 0, count, 0);
    const std::vector<Bucket> buckets = Spread(input, nullptr, 0, count, 0, depth);
    // The host's listing has been copied and is the spare from here on: it
    // holds at least as many names and bytes, and its memory is in use
    // already, where a fresh buffer would cost the folder's size in page
    // faults once more.
    spare_ = std::move(listed_);
    SortBuckets(buckets, &sorted_, depth + 1);
    return std::move(sorted_);
  }

 private:
  static NamesView ViewOf(const HostDirectoryEntries& buffer) { return {buffer.names, buffer.entries}; }

  // How many bytes past depth every name of the run shares.
  static std::size_t CommonPrefix(const NamesView& from, std::size_t first, std::size_t end, std::size_t depth) {
    const std::string_view model = from.NameOf(first);
    std::size_t common = model.size() - depth;
    for (std::size_t i = first + 1; i < end && common > 0; ++i) {
      const std::string_view name = from.NameOf(i);
      const std::size_t limit = std::min(common, name.size() - depth);
      std::size_t same = 0;
      while (same + 8 <= limit && NameWordAt(name, depth + same) == NameWordAt(model, depth + same)) same += 8;
      while (same < limit && name[depth + same] == model[depth + same]) ++same;
      common = same;
    }
    return common;
  }

  // Sorts the run [first, end) of from (buffer, or the host's listing when
  // that is nullptr), whose names share their first depth bytes, into the
  // same places of the result, its text from text_at on.
  void SortRun(const HostDirectoryEntries* buffer, std::size_t first, std::size_t end, std::size_t text_at,
               std::size_t depth) {
    const NamesView from = ViewOf(*buffer);
    if (end - first <= kCacheRun) {
      SortInPlace(from, buffer, first, end, text_at, depth);
      return;
    }
    depth += CommonPrefix(from, first, end, depth);
    const std::vector<Bucket> buckets = Spread(from, buffer, first, end, text_at, depth);
    SortBuckets(buckets, buffer == &sorted_ ? &spare_ : &sorted_, depth + 1);
  }

  // The buckets of a spread run, each of names that share their first depth
  // bytes, the first of them of the one name that ends there.
  void SortBuckets(const std::vector<Bucket>& buckets, const HostDirectoryEntries* in, std::size_t depth) {
    for (std::size_t b = 0; b < buckets.size(); ++b) {
      const Bucket& bucket = buckets[b];
      if (bucket.names == 0) continue;
      if (b == 0 || bucket.names == 1) {
        Place(*in, bucket.place, bucket.place + bucket.names, bucket.text_at, bucket.bytes);
      } else {
        SortRun(in, bucket.place, bucket.place + bucket.names, bucket.text_at, depth);
      }
    }
  }

  // Spreads the run [first, end) of from by the byte at depth of its names,
  // the names that end before it first, into the other buffer's same places.
  std::vector<Bucket> Spread(const NamesView& from, const HostDirectoryEntries* buffer, std::size_t first,
                             std::size_t end, std::size_t text_at, std::size_t depth) {
    std::vector<Bucket> buckets(257);
    auto bucket_of = [depth](std::string_view name) {
      return name.size() > depth ? 1 + static_cast<unsigned char>(name[depth]) : 0;
    };
    for (std::size_t i = first; i < end; ++i) {
      const std::string_view name = from.NameOf(i);
      Bucket& bucket = buckets[bucket_of(name)];
      ++bucket.names;
      bucket.bytes += name.size();
    }
    std::size_t place = first;
    for (Bucket& bucket : buckets) {
      bucket.place = place;
      bucket.text_at = text_at;
      place += bucket.names;
      text_at += bucket.bytes;
    }
    std::vector<Bucket> next = buckets;
    HostDirectoryEntries& to = buffer == &sorted_ ? spare_ : sorted_;
    for (std::size_t i = first; i < end; ++i) {
      const std::string_view name = from.NameOf(i);
      Bucket& bucket = next[bucket_of(name)];
      std::memcpy(to.names.data() + bucket.text_at, name.data(), name.size());
      to.entries[bucket.place++] = {static_cast<std::uint32_t>(bucket.text_at), from.entries[i].name_length,
                                    from.entries[i].kind, from.entries[i].link};
      bucket.text_at += name.size();
    }
    return buckets;
  }

  // Sorts a run small enough for the caches by its names' keys and lays it
  // out in that order in the result (through the spare when it lies there).
  void SortInPlace(const NamesView& from, const HostDirectoryEntries* buffer, std::size_t first, std::size_t end,
                   std::size_t text_at, std::size_t depth) {
    const std::vector<KeyedPlace> order =
        SortedPlaces(end - first, depth, [&](std::uint32_t place) { return from.NameOf(first + place); });
    HostDirectoryEntries& to = buffer == &sorted_ ? spare_ : sorted_;
    std::size_t at = text_at;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const HostDirectoryEntry& entry = from.entries[first + order[i].place];
      std::memcpy(to.names.data() + at, from.text.data() + entry.name_offset, entry.name_length);
      to.entries[first + i] = {static_cast<std::uint32_t>(at), entry.name_length, entry.kind, entry.link};
      at += entry.name_length;
    }
    if (&to != &sorted_) Place(to, first, end, text_at, at - text_at);
  }

  // Copies a run that is in its final order into the same places of the result.
  void Place(const HostDirectoryEntries& in, std::size_t first, std::size_t end, std::size_t text_at,
             std::size_t bytes) {
    if (&in == &sorted_) return;
    std::copy(in.entries.begin() + first, in.entries.begin() + end, sorted_.entries.begin() + first);
    std::memcpy(sorted_.names.data() + text_at, in.names.data() + text_at, bytes);
  }

  HostDirectoryEntries listed_;
  HostDirectoryEntries sorted_;
  HostDirectoryEntries spare_;
};

}  // namespace

HostDirectoryEntries SortedByName(HostDirectoryEntries listed) { return BucketSort(std::move(listed)).Sort(); }

std::vector<std::uint32_t> OrderByName(std::span<const ShortDosName> names) {
  // The twelve bytes of an 8.3 name make two keys, taken in the order the
  // names lie in: the sort reads no name again, and a place and its keys
  // take sixteen bytes.
  struct ShortKeyedPlace {
    std::uint64_t high;
    std::uint32_t low;
    std::uint32_t place;
  };
  std::vector<ShortKeyedPlace> keyed(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    assert(names[i].length <= kBaseLength + 1 + kExtensionLength);
    keyed[i] = {OrderKey(names[i].view(), 0), static_cast<std::uint32_t>(OrderKey(names[i].view(), 8) >> 32),
                static_cast<std::uint32_t>(i)};
  }
  auto by_low = [](const ShortKeyedPlace& a, const ShortKeyedPlace& b) { return a.low < b.low; };
  if (keyed.size() >= kRadixSortFrom) {
    RadixSort<ShortKeyedPlace, &ShortKeyedPlace::high>(keyed);
  } else {
    std::sort(keyed.begin(), keyed.end(),
              [](const ShortKeyedPlace& a, const ShortKeyedPlace& b) { return a.high < b.high; });
  }
  for (std::size_t first = 0; first < keyed.size();) {
    std::size_t end = first + 1;
    while (end < keyed.size() && keyed[end].high == keyed[first].high) ++end;
    if (end - first > 1) std::sort(keyed.begin() + first, keyed.begin() + end, by_low);
    first = end;
  }
  std::vector<std::uint32_t> order(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].place;
  return order;
}

}  // namespace nibblewire
