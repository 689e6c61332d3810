#include "platform/dos_names.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace nibblewire {
namespace {

bool AllDosNameCharacters(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return IsDosNameCharacter(static_cast<unsigned char>(c)); });
}

std::string OnlyDosNameCharacters(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (IsDosNameCharacter(static_cast<unsigned char>(c))) kept += c;
  }
  return kept;
}

// Characters no sent name may hold, besides bytes below 0x20 and 0x7F.
constexpr const char* kRefusedInNames = "\"*+,/:;<=>?[\\]|";

constexpr std::size_t kAliasBaseLength = 6;

std::string MakeAlias(std::string_view host_name, const std::unordered_set<std::string>& taken) {
  const std::string upper = UpperCaseAscii(host_name);
  const std::size_t last_dot = upper.rfind('.');
  std::string base = OnlyDosNameCharacters(std::string_view(upper).substr(0, last_dot));
  std::string extension;
  if (last_dot != std::string::npos) {
    extension = OnlyDosNameCharacters(std::string_view(upper).substr(last_dot + 1));
    extension.resize(std::min(extension.size(), kExtensionLength));
  }
  if (base.empty()) base = "_";
  for (unsigned number = 1;; ++number) {
    const std::string tail = "~" + std::to_string(number);
    const std::size_t base_length =
        std::min({base.size(), kAliasBaseLength, kBaseLength - std::min(kBaseLength, tail.size())});
    std::string alias = base.substr(0, base_length) + tail;
    if (!extension.empty()) alias += "." + extension;
    if (!taken.contains(alias)) return alias;
  }
}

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
  for (const auto& [name, index] : keepers) {
    dos_names[index] = name;
    taken.insert(name);
  }
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (!dos_names[i].empty()) continue;
    dos_names[i] = MakeAlias(host_names[i], taken);
    taken.insert(dos_names[i]);
  }
  return dos_names;
}

std::optional<std::string> SentName(std::string_view component) {
  while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.remove_suffix(1);
  if (component.empty() || component.front() == '.') return std::nullopt;
  for (char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || std::string_view(kRefusedInNames).find(c) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  return UpperCaseAscii(component);
}

}  // namespace nibblewire
