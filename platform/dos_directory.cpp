/*
 * Reads a host directory into pairs of host and DOS names, finds the pair that a sent name
 * reaches, and tells what kind of entry a path is. Nothing is kept between calls: each directory
 * read or status asks the host anew, so its answer can be out of date by the time it is used.
 */
#include "platform/dos_directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_names.h"
#include "platform/file_error.h"

namespace nibblewire {

std::optional<std::vector<HostEntry>> ReadDosDirectory(const std::string& host_path) {
  DIR* directory = opendir(host_path.c_str());
  if (directory == nullptr) return std::nullopt;
  std::vector<std::string> host_names;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] != '.') host_names.emplace_back(entry->d_name);
  }
  closedir(directory);
  // Sorted before AssignDosNames, as readdir promises no order and the two vectors are paired by
  // index afterwards.
  std::sort(host_names.begin(), host_names.end());
  std::vector<std::string> dos_names = AssignDosNames(host_names);
  std::vector<HostEntry> entries(host_names.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i] = {std::move(host_names[i]), std::move(dos_names[i])};
  }
  return entries;
}

int ErrorOfUnreadDirectory(int error_number) {
  return error_number == ENOENT || error_number == ENOTDIR ? kPathNotFound : DosErrorFromErrno(error_number);
}

const HostEntry* FindSentName(const std::vector<HostEntry>& entries, std::string_view sent_name) {
  for (const HostEntry& entry : entries) {
    if (entry.dos_name == sent_name) return &entry;
  }
  // A separate second pass, so that a DOS name further down the list still beats an earlier host
  // name.
  for (const HostEntry& entry : entries) {
    if (UpperCaseAscii(entry.host_name) == sent_name) return &entry;
  }
  return nullptr;
}

EntryStatus StatusOfEntry(const std::string& host_path) {
  struct stat status;
  if (stat(host_path.c_str(), &status) != 0) return {};
  EntryStatus result;
  if (S_ISDIR(status.st_mode)) {
    result.kind = EntryKind::Directory;
  } else if (S_ISREG(status.st_mode)) {
    result.kind = EntryKind::File;
  } else {
    return {};
  }
  // The access call covers an entry whose owner-write bit is set but whose owner is another user.
  result.read_only = (status.st_mode & S_IWUSR) == 0 || access(host_path.c_str(), W_OK) != 0;
  return result;
}

}  // namespace nibblewire
