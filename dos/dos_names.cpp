// SPDX-License-Identifier: GPL-3.0-or-later
#include "dos/dos_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nibblewire {
namespace {

bool AllDosNameCharacters(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return IsDosNameCharacter(static_cast<unsigned char>(c)); });
}

// Characters that no new file or directory may have in its name, besides
// bytes below 0x20 and 0x7F.
constexpr const char* kRefusedInNewNames = "\"*+,/:;<=>?[\\]|";

constexpr std::size_t kAliasBaseLength = 6;

char UpperCaseByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A short name (a DOS name, an alias, an alias group) as 16 bytes, padded
// with zeros, which no name holds: the key of the tables below, compared and
// hashed as two words without a string of its own.
struct ShortKey {
  static constexpr std::size_t kBytes = 16;
  std::array<std::uint64_t, 2> words{};
  bool operator==(const ShortKey&) const = default;
  void Set(std::size_t at, char c) {
    if (at >= kBytes) return;  // no short name here is that long
    words[at / 8] |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * (at % 8));
  }
  // The name itself: its bytes up to the first zero, 15 at most.
  ShortDosName Name() const {
    ShortDosName name;
    for (; name.length < name.text.size(); ++name.length) {
      const auto byte = static_cast<char>(words[name.length / 8] >> (8 * (name.length % 8)));
      if (byte == '\0') break;
      name.text[name.length] = byte;
    }
    return name;
  }
};

// Appends text to a key from byte at on; the key's bytes are enough for
// every short name here (12 at most).
std::size_t Append(ShortKey& key, std::size_t at, std::string_view text) {
  for (char c : text) key.Set(at++, c);
  return at;
}

// Open addressing over ShortKeys with a 64-bit value each: the names kept
// and who keeps them, the alias cursors and the families' digits.
// The keys and values lie in the order they came; a slot holds 32 bits of a
// key's hash beside 1 + its place, so that a probe reads eight bytes and
// looks at a key only when the hashes agree. No allocation a name.
class ShortKeyTable {
 public:
  explicit ShortKeyTable(std::size_t expected) {
    std::size_t slots = 16;
    while (slots < 2 * expected) slots *= 2;
    slots_.resize(slots);
    items_.reserve(expected);
  }
  bool Contains(const ShortKey& key) const {
    const std::uint64_t hash = Hash(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) return false;
      if ((slot >> 32) == (hash >> 32) && items_[(slot & 0xFFFFFFFFu) - 1].key == key) return true;
    }
  }
  // The value kept for key, inserted as value when it was not there; second
  // is true when it was inserted.
  std::pair<std::uint64_t*, bool> TryEmplace(const ShortKey& key, std::uint64_t value) {
    if (2 * (items_.size() + 1) > slots_.size()) Grow();
    const std::uint64_t hash = Hash(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) {
        items_.push_back({key, value});
        slots_[at] = (hash >> 32 << 32) | items_.size();
        return {&items_.back().value, true};
      }
      if ((slot >> 32) == (hash >> 32)) {
        Item& item = items_[(slot & 0xFFFFFFFFu) - 1];
        if (item.key == key) return {&item.value, false};
      }
    }
  }
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Item& item : items_) visit(item.key, item.value);
  }

 private:
  struct Item {
    ShortKey key;
    std::uint64_t value = 0;
  };
  static std::uint64_t Hash(const ShortKey& key) {
    std::uint64_t hash = (key.words[0] ^ (key.words[1] * 0x9E3779B97F4A7C15u)) * 0xFF51AFD7ED558CCDu;
    return hash ^ (hash >> 29);
  }
  void Grow() {
    slots_.assign(slots_.size() * 2, 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const std::uint64_t hash = Hash(items_[i].key);
      std::size_t at = hash & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = (hash >> 32 << 32) | (i + 1);
    }
  }
  std::vector<std::uint64_t> slots_;
  std::vector<Item> items_;
};

// The upper-cased key of a host name that is a valid DOS name once
// upper-cased; nothing for any other.
std::optional<ShortKey> KeptNameKey(std::string_view host_name) {
  if (host_name.size() > kBaseLength + 1 + kExtensionLength) return std::nullopt;
  const std::size_t dot = host_name.find('.');
  const std::size_t base = dot == std::string_view::npos ? host_name.size() : dot;
  if (base == 0 || base > kBaseLength) return std::nullopt;
  if (dot != std::string_view::npos && (host_name.size() - dot - 1 == 0 || host_name.size() - dot - 1 > kExtensionLength))
    return std::nullopt;
  ShortKey key;
  for (std::size_t at = 0; at < host_name.size(); ++at) {
    const char c = host_name[at];
    if (at != dot && !IsDosNameCharacter(static_cast<unsigned char>(c))) return std::nullopt;
    key.Set(at, UpperCaseByte(c));
  }
  return key;
}

// Up to limit characters of an alias from text, upper-cased: valid DOS name
// characters as they are, bytes outside printable ASCII as '_', every other
// character dropped.
std::string_view AliasCharacters(std::string_view text, std::span<char> kept) {
  std::size_t length = 0;
  for (char c : text) {
    if (length == kept.size()) break;
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      kept[length++] = '_';
    } else if (IsDosNameCharacter(byte)) {
      kept[length++] = UpperCaseByte(c);
    }
  }
  return std::string_view(kept.data(), length);
}

// Appends the decimal digits of number to a key from byte at on.
std::size_t AppendNumber(ShortKey& key, std::size_t at, std::uint64_t number) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) key.Set(at++, digits[--count]);
  return at;
}

// Aliases for the names that keep none. The alias with number N of a name is
// fixed by three things alone: the first L(N) characters of its base, where
// L(N) shrinks as N gains digits, its extension, and N. All names that share
// the first two for a given count of digits therefore try the same aliases
// in the same order, and a cursor per such group remembers the number below
// which every alias is already taken. No two groups make the same alias (its
// last '~' and its dot tell the group), so an alias can only be taken by a
// kept name or by its own group, below the cursor: only the kept names need
// a look-up, and each is passed by one cursor at most once, so the whole
// assignment costs a look-up per alias given however many names share a
// prefix. A group whose numbers are all taken stays so, and a name's family
// (its first six alias characters and its extension) remembers how many
// digits its last alias needed, so that a name goes straight to the first
// group with room. The groups and families of a folder are few beside its
// names, and their tables grow from small, so that they stay in the caches.
class AliasMaker {
 public:
  explicit AliasMaker(const ShortKeyTable& kept) : kept_(kept), cursors_(16), families_(16) {}

  ShortDosName Make(std::string_view host_name) {
    const std::size_t last_dot = host_name.rfind('.');
    std::array<char, kAliasBaseLength> base_characters;
    std::array<char, kExtensionLength> extension_characters;
    std::string_view base = AliasCharacters(host_name.substr(0, last_dot), base_characters);
    const std::string_view extension =
        last_dot == std::string_view::npos ? std::string_view() : AliasCharacters(host_name.substr(last_dot + 1), extension_characters);
    if (base.empty()) base = "_";
    ShortKey family;
    Append(family, Append(family, 0, base) + 1, extension);
    std::uint64_t& family_digits = *families_.TryEmplace(family, 1).first;
    std::uint64_t first = 1;  // the first number with this many digits
    for (std::uint64_t skipped = 1; skipped < family_digits; ++skipped) first *= 10;
    for (std::size_t digits = family_digits;; ++digits, first *= 10) {
      const std::uint64_t last = first * 10 - 1;
      const std::size_t tail_length = digits + 1;  // "~N"
      const std::size_t base_length = std::min(base.size(), kBaseLength - std::min(kBaseLength, tail_length));
      const std::string_view prefix = base.substr(0, base_length);
      ShortKey group;
      std::size_t at = Append(group, 0, prefix);
      at = Append(group, at + 1, extension);  // a zero between: no alias character is one
      group.Set(at + 1, static_cast<char>(digits));
      std::uint64_t& cursor = *cursors_.TryEmplace(group, first).first;
      for (; cursor <= last; ++cursor) {
        ShortKey alias;
        std::size_t end = Append(alias, 0, prefix);
        alias.Set(end++, '~');
        end = AppendNumber(alias, end, cursor);
        if (!extension.empty()) {
          alias.Set(end++, '.');
          Append(alias, end, extension);
        }
        if (!kept_.Contains(alias)) {
          ++cursor;
          family_digits = digits;
          return alias.Name();
        }
      }
    }
  }

 private:
  const ShortKeyTable& kept_;
  ShortKeyTable cursors_;
  ShortKeyTable families_;
};

}  // namespace

bool IsDosNameCharacter(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string UpperCaseAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool IsValidDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > kBaseLength || !AllDosNameCharacters(base)) return false;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > kExtensionLength)) return false;
  return AllDosNameCharacters(extension) && UpperCaseAscii(name) == name;
}

void AssignDosNames(std::span<const std::string_view> host_names, std::span<ShortDosName> dos_names) {
  // Every name kept, with 1 + the index that keeps it.
  constexpr std::uint64_t kAlreadyUpperCase = std::uint64_t{1} << 63;
  std::vector<std::pair<ShortKey, std::size_t>> candidates;
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (const std::optional<ShortKey> upper = KeptNameKey(host_names[i])) candidates.emplace_back(*upper, i);
  }
  ShortKeyTable kept(candidates.size());
  for (const auto& [upper, i] : candidates) {
    const bool already_upper = upper.Name().view() == host_names[i];
    const std::uint64_t keeper = (i + 1) | (already_upper ? kAlreadyUpperCase : 0);
    auto [held, inserted] = kept.TryEmplace(upper, keeper);
    if (!inserted && already_upper && (*held & kAlreadyUpperCase) == 0) *held = keeper;
  }
  kept.ForEach(
      [&](const ShortKey& name, std::uint64_t keeper) { dos_names[(keeper & ~kAlreadyUpperCase) - 1] = name.Name(); });
  AliasMaker aliases(kept);
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (dos_names[i].length == 0) dos_names[i] = aliases.Make(host_names[i]);
  }
}

std::vector<std::string> AssignDosNames(std::span<const std::string> host_names) {
  const std::vector<std::string_view> views(host_names.begin(), host_names.end());
  std::vector<ShortDosName> assigned(host_names.size());
  AssignDosNames(views, assigned);
  std::vector<std::string> dos_names;
  dos_names.reserve(assigned.size());
  for (const ShortDosName& name : assigned) dos_names.emplace_back(name.view());
  return dos_names;
}

std::optional<std::string> SentName(std::string_view component) {
  while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.remove_suffix(1);
  if (component.empty() || component.front() == '.') return std::nullopt;
  if (component.find_first_of("*?") != std::string_view::npos) return std::nullopt;
  return UpperCaseAscii(component);
}

bool CanNameNewEntry(std::string_view sent_name) {
  return std::none_of(sent_name.begin(), sent_name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || std::string_view(kRefusedInNewNames).find(c) != std::string_view::npos;
  });
}

}  // namespace nibblewire
