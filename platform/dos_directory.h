// One host directory as DOS sees it: its entries with their DOS names, and
// what kind of entry a host path is. Hidden host dot-names are left out.
// Symbolic links count as the entry they point to; a dangling link, a socket,
// a device or a fifo is an entry of another kind, which DOS neither lists nor
// opens, but whose name it does not take for a new file either.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nibblewire {

struct HostEntry {
  std::string host_name;
  std::string dos_name;
};

// The entries of a host directory in ascending byte order of their host
// names; nothing when it cannot be read, errno then saying why.
std::optional<std::vector<HostEntry>> ReadDosDirectory(const std::string& host_path);
// The DOS number for a directory on the way that could not be read: 3 when
// it is missing or no directory, else the host's reason (4 when out of
// descriptors).
int ErrorOfUnreadDirectory(int error_number);

// The entry that a sent name (in the form SentName gives) reaches: the one
// of that DOS name, else the first whose host name equals it without regard
// to case; nothing when there is none.
const HostEntry* FindSentName(const std::vector<HostEntry>& entries, std::string_view sent_name);

enum class EntryKind { Directory, File, Other };
struct EntryStatus {
  EntryKind kind = EntryKind::Other;
  // The DOS read-only attribute: the owner-write permission bit is clear or
  // the server may not write the entry. The bit alone decides when the server
  // runs as root, which may write anything.
  bool read_only = false;
};
EntryStatus StatusOfEntry(const std::string& host_path);

}  // namespace nibblewire
