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

// Byte order of two names once their ASCII letters are upper-cased.
int CompareUpperCased(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(UpperCaseByte(a[i]));
    const auto y = static_cast<unsigned char>(UpperCaseByte(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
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
  std::sort(host_entries.begin(), host_entries.end(),
            [](const HostDirectoryEntry& a, const HostDirectoryEntry& b) { return a.name < b.name; });
  std::vector<std::string> host_names(host_entries.size());
  for (std::size_t i = 0; i < host_entries.size(); ++i) host_names[i] = std::move(host_entries[i].name);
  std::vector<std::string> dos_names = AssignDosNames(host_names);
  entries_.resize(host_entries.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    entries_[i] = {std::move(host_names[i]), std::move(dos_names[i]), host_entries[i].kind, host_entries[i].link};
  }
  by_dos_name_.resize(entries_.size());
  std::iota(by_dos_name_.begin(), by_dos_name_.end(), 0u);
  by_upper_host_name_ = by_dos_name_;
  std::sort(by_dos_name_.begin(), by_dos_name_.end(),
            [this](std::uint32_t a, std::uint32_t b) { return entries_[a].dos_name < entries_[b].dos_name; });
  std::stable_sort(by_upper_host_name_.begin(), by_upper_host_name_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return CompareUpperCased(entries_[a].host_name, entries_[b].host_name) < 0;
  });
}

const IndexedEntry* DirectoryListing::FindSentName(std::string_view sent_name) const {
  const auto dos = std::lower_bound(by_dos_name_.begin(), by_dos_name_.end(), sent_name,
                                    [this](std::uint32_t i, std::string_view name) { return entries_[i].dos_name < name; });
  if (dos != by_dos_name_.end() && entries_[*dos].dos_name == sent_name) return &entries_[*dos];
  const auto host = std::lower_bound(
      by_upper_host_name_.begin(), by_upper_host_name_.end(), sent_name,
      [this](std::uint32_t i, std::string_view name) { return CompareUpperCased(entries_[i].host_name, name) < 0; });
  if (host != by_upper_host_name_.end() && UpperCaseAscii(entries_[*host].host_name) == sent_name) {
    return &entries_[*host];
  }
  return nullptr;
}

const IndexedEntry* DirectoryListing::FindHostName(std::string_view host_name) const {
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), host_name,
                                      [](const IndexedEntry& entry, std::string_view name) { return entry.host_name < name; });
  return found != entries_.end() && found->host_name == host_name ? &*found : nullptr;
}

HostResult<std::shared_ptr<const DirectoryListing>> DirectoryIndex::Listing(const std::string& host_path) {
  using Result = HostResult<std::shared_ptr<const DirectoryListing>>;
  const HostResult<HostStatus> status = host_.Status(host_path);
  if (!status.ok()) return Result::Failure(status.error());
  if (status->kind != HostKind::Directory) return Result::Failure(ENOTDIR);
  if (const auto kept = listings_.find(host_path); kept != listings_.end()) {
    if (kept->second->stamp().settled && kept->second->stamp().SameAs(status->stamp)) return kept->second;
    listings_.erase(kept);
  }
  HostResult<std::vector<HostDirectoryEntry>> entries = host_.ListDirectory(host_path);
  if (!entries.ok()) return Result::Failure(entries.error());
  auto listing = std::make_shared<const DirectoryListing>(std::move(entries.value()), status->stamp);
  if (listings_.size() >= kKeptDirectories) listings_.clear();
  listings_.emplace(host_path, listing);
  return listing;
}

HostKind DirectoryIndex::KindOf(const std::string& host_path, const IndexedEntry& entry) {
  if (!entry.link) return entry.kind;
  const HostResult<HostStatus> status = host_.Status(JoinHostPath(host_path, entry.host_name));
  return status.ok() ? status->kind : HostKind::Other;
}

}  // namespace nibblewire
