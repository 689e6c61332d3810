#include "platform/dos_names.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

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

// The characters an alias is made of: valid DOS name characters as they are,
// bytes outside printable ASCII as '_', every other character dropped.
std::string AliasCharacters(std::string_view text) {
  std::string kept;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      kept += '_';
    } else if (IsDosNameCharacter(byte)) {
      kept += c;
    }
  }
  return kept;
}

// Aliases for the names that keep none. The alias with number N of a name is
// fixed by three things alone: the first L(N) characters of its base, where
// L(N) shrinks as N gains digits, its extension, and N. All names that share
// the first two for a given count of digits therefore try the same aliases
// in the same order, and a cursor per such group remembers the number below
// which every alias is already taken. Each taken alias is passed by one
// cursor at most once, so the whole assignment costs a hash look-up per
// alias given or taken, however many names share a prefix.
class AliasMaker {
 public:
  explicit AliasMaker(std::unordered_set<std::string> taken) : taken_(std::move(taken)) {}

  std::string Make(std::string_view host_name) {
    const std::string upper = UpperCaseAscii(host_name);
    const std::size_t last_dot = upper.rfind('.');
    std::string base = AliasCharacters(std::string_view(upper).substr(0, last_dot));
    std::string extension;
    if (last_dot != std::string::npos) {
      extension = AliasCharacters(std::string_view(upper).substr(last_dot + 1));
      extension.resize(std::min(extension.size(), kExtensionLength));
    }
    if (base.empty()) base.push_back('_');
    std::uint64_t first = 1;  // the first number with this many digits
    for (std::size_t digits = 1;; ++digits, first *= 10) {
      const std::uint64_t last = first * 10 - 1;
      const std::size_t tail_length = digits + 1;  // "~N"
      const std::size_t base_length =
          std::min({base.size(), kAliasBaseLength, kBaseLength - std::min(kBaseLength, tail_length)});
      const std::string_view prefix = std::string_view(base).substr(0, base_length);
      std::string group(prefix);
      group += '\0';
      group += extension;
      group += '\0';
      group += std::to_string(digits);
      std::uint64_t& cursor = cursors_.try_emplace(std::move(group), first).first->second;
      for (; cursor <= last; ++cursor) {
        std::string alias(prefix);
        alias += '~';
        alias += std::to_string(cursor);
        if (!extension.empty()) {
          alias += '.';
          alias += extension;
        }
        if (taken_.insert(alias).second) {
          ++cursor;
          return alias;
        }
      }
    }
  }

 private:
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, std::uint64_t> cursors_;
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

std::vector<std::string> AssignDosNames(std::span<const std::string> host_names) {
  std::vector<std::string> dos_names(host_names.size());
  std::unordered_map<std::string, std::size_t> keepers;  // upper-cased name -> index that keeps it
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    std::string upper = UpperCaseAscii(host_names[i]);
    if (!IsValidDosName(upper)) continue;
    const bool already_upper = upper == host_names[i];
    auto [keeper, inserted] = keepers.try_emplace(std::move(upper), i);
    if (!inserted && already_upper) keeper->second = i;
  }
  std::unordered_set<std::string> taken;
  taken.reserve(host_names.size() * 2);
  for (const auto& [name, index] : keepers) {
    dos_names[index] = name;
    taken.insert(name);
  }
  AliasMaker aliases(std::move(taken));
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (dos_names[i].empty()) dos_names[i] = aliases.Make(host_names[i]);
  }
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
