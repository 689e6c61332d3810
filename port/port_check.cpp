// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/port_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "port/direct_io_port.h"
#include "port/ppdev_port.h"

namespace nibblewire {
namespace {

namespace fs = std::filesystem;

// Problem ranks: the likelier cause first.
constexpr int kNoPortAtAll = 10;
constexpr int kNoPpdev = 15;
constexpr int kNoPortAtAddress = 20;
constexpr int kOnlyUsbAdapters = 25;
constexpr int kNoDeviceNode = 30;
constexpr int kNoAccess = 40;
constexpr int kHeldByProgram = 45;
constexpr int kClaimFailed = 60;
// Note() gives this rank to its findings, so the final sort puts them after the problems, whose
// ranks are all lower.
constexpr int kNote = 100;

// A bit number, not a mask: CheckDirectIo shifts the CapEff value right by 17 and looks at the
// lowest bit.
constexpr unsigned kCapSysRawio = 17;

// Reads to the end of the stream rather than asking for a size, because files under /proc report a
// size of 0. Nothing is returned when the file cannot be opened; an empty file gives an empty
// string, so callers can tell the two apart.
std::optional<std::string> ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Without a newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// An empty string is refused, so a bare "parport" or "lp" with no number after it does not pass as
// a device name.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Three digits at least, as port addresses are usually written: 888 gives "0x378". The widest
// result, "0xFFFF" with its terminator, takes 7 of the 8 bytes.
std::string Hex(std::uint16_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(address));
  return text;
}

// How the server's argument names an address: "nibblewire 2"; nothing when
// no argument selects it.
std::optional<std::string> ArgumentFor(unsigned long address) {
  switch (address) {
    case 0x378:
      return "nibblewire";
    case 0x278:
      return "nibblewire 2";
    case 0x3E8:
      return "nibblewire 3";
    case 0x2E8:
      return "nibblewire 4";
    default:
      return std::nullopt;
  }
}

struct KernelPort {
  unsigned long number = 0;
  std::string name;  // parportN
  // Empty when base-addr cannot be read or does not begin with a number. An empty base equals no
  // address, so such a port is listed but never selected.
  std::optional<unsigned long> base;
  std::vector<std::string> drivers;  // registered, ppdev's own among them
  // Stays "none" when devices/active cannot be read, which CheckHolders takes as not claimed.
  std::string active = "none";
};

// Collects the ports in a map keyed by number, so that parport10 comes after parport2 whatever
// order the directory gives. A missing directory sets the error code and yields an end iterator,
// so the result is an empty list rather than an exception.
std::vector<KernelPort> KernelPorts(const fs::path& root) {
  std::map<unsigned long, KernelPort> ports;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root / "proc/sys/dev/parport", error)) {
    const std::string name = entry.path().filename().string();
    // The directory also holds entries that are not ports, such as "default". The prefix test
    // comes first, so substr(7) starts right after "parport" and cannot run past the end.
    if (name.rfind("parport", 0) != 0 || !AllDigits(name.substr(7))) continue;
    KernelPort port;
    port.name = name;
    port.number = std::strtoul(name.c_str() + 7, nullptr, 10);
    if (const auto text = ReadText(entry.path() / "base-addr")) {
      char* end = nullptr;
      // The number is decimal and parsing stops at the first character that is not a digit, so
      // "888 1912" gives 888, which is 0x378. Comparing end with the start tells a text without a
      // number from a real 0.
      const unsigned long base = std::strtoul(text->c_str(), &end, 10);
      if (end != text->c_str()) port.base = base;
    }
    std::error_code ignored;
    for (const auto& device : fs::directory_iterator(entry.path() / "devices", ignored)) {
      // Each registered driver has a directory of its own here; "active" is a plain file beside
      // them and must not be counted as a driver.
      if (device.is_directory(ignored)) port.drivers.push_back(device.path().filename().string());
    }
    std::sort(port.drivers.begin(), port.drivers.end());
    if (const auto active = ReadText(entry.path() / "devices/active")) port.active = FirstLine(*active);
    ports.emplace(port.number, port);
  }
  std::vector<KernelPort> list;
  for (auto& [number, port] : ports) list.push_back(port);
  return list;
}

// Looks in sys/module first, since it can also show code built into the kernel, which proc/modules
// does not list. The text file is the second source, for a root without that directory.
bool ModuleLoaded(const fs::path& root, const std::string& name) {
  std::error_code error;
  if (fs::is_directory(root / "sys/module" / name, error)) return true;
  const std::optional<std::string> modules = ReadText(root / "proc/modules");
  if (!modules) return false;
  std::istringstream lines(*modules);
  std::string line;
  while (std::getline(lines, line)) {
    // The space after the name ends the match: without it, a search for "parport" would also
    // accept the line of "parport_pc".
    if (line.rfind(name + " ", 0) == 0) return true;
  }
  return false;
}

// The ids default to the largest value and not to 0, because 0 would make CheckDevice take an
// unreadable status for root.
struct Identity {
  // Without a readable status: nobody, with no capabilities.
  unsigned long uid = ~0ul;
  unsigned long gid = ~0ul;
  std::set<unsigned long> groups;  // effective gid included
  unsigned long long capabilities = 0;
  std::string user;  // from etc/passwd, else the number
};

// One "name:x:id:..." file as id -> fields.
std::map<unsigned long, std::vector<std::string>> ColonFile(const fs::path& file) {
  // Keyed by the third field, which is the uid in etc/passwd and the gid in etc/group. An
  // unreadable file gives an empty map, and callers then show numbers in place of names.
  std::map<unsigned long, std::vector<std::string>> entries;
  const std::optional<std::string> text = ReadText(file);
  if (!text) return entries;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Splits by hand so that empty fields keep their place: "lp:x:7:" gives four fields, the last
    // one empty. The piece after the last colon is pushed before the loop ends.
    for (;;) {
      const std::size_t colon = line.find(':', start);
      fields.push_back(line.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    // Entries kept here have at least three fields, so callers may use field 0 unchecked but must
    // test the size before field 3. When two lines share an id, emplace keeps the first.
    if (fields.size() >= 3 && AllDigits(fields[2]))
      entries.emplace(std::strtoul(fields[2].c_str(), nullptr, 10), fields);
  }
  return entries;
}

// The effective ids of the Uid: and Gid: lines (their second numbers).
Identity ReadIdentity(const fs::path& root, const std::map<unsigned long, std::vector<std::string>>& passwd) {
  Identity identity;
  const std::optional<std::string> status = ReadText(root / "proc/self/status");
  // An unreadable status becomes an empty text: the loop finds no lines and the defaults of
  // Identity stand.
  std::istringstream lines(status.value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "Uid:" || key == "Gid:") {
      // For "Uid: 1000 0 0 0" the second number, 0, is kept: the effective id decides access, not
      // the real one.
      unsigned long real = 0, effective = 0;
      words >> real >> effective;
      (key == "Uid:" ? identity.uid : identity.gid) = effective;
    } else if (key == "Groups:") {
      unsigned long group = 0;
      while (words >> group) identity.groups.insert(group);
    } else if (key == "CapEff:") {
      std::string hex;
      words >> hex;
      identity.capabilities = std::strtoull(hex.c_str(), nullptr, 16);
    }
  }
  // Done after the loop, when the gid is known. The Groups: line need not contain the effective
  // gid, and CheckDevice looks only in this set.
  identity.groups.insert(identity.gid);
  const auto user = passwd.find(identity.uid);
  identity.user = user != passwd.end() ? user->second[0] : std::to_string(identity.uid);
  return identity;
}

std::string ModeText(const struct stat& node) {
  std::string text = S_ISCHR(node.st_mode) ? "c" : S_ISDIR(node.st_mode) ? "d" : "-";
  const char* letters = "rwxrwxrwx";
  // Walks from the owner's read bit, 0400, down to the others' execute bit, 0001. A character
  // device with mode 0660 comes out as "crw-rw----".
  for (int bit = 0; bit < 9; ++bit) text += (node.st_mode & (0400u >> bit)) ? letters[bit] : '-';
  return text;
}

// The processes that have one of the files open, as "cupsd (process 812)".
struct Holders {
  std::vector<std::pair<std::string, std::string>> found;  // who, which file
  int unseen = 0;                                          // processes whose files could not be read
};

// Compares the targets of the links in each process's fd directory with the given names, as text.
// The names are therefore those of the running system, "/dev/parport0", even when root is another
// directory.
Holders FindHolders(const fs::path& root, const std::set<std::string>& files) {
  Holders holders;
  std::error_code error;
  // On the running system proc/self names this process, which is left out.
  std::error_code no_self;
  // Without a proc/self link the name is empty and equals no process number, so no process is left
  // out.
  const std::string self = fs::read_symlink(root / "proc/self", no_self).filename().string();
  for (const auto& process : fs::directory_iterator(root / "proc", error)) {
    const std::string pid = process.path().filename().string();
    if (!AllDigits(pid) || pid == self) continue;
    std::error_code denied;
    fs::directory_iterator fds(process.path() / "fd", denied);
    if (denied) {
      // Only a refusal counts as unseen. A process that ended between the two listings gives
      // another error and is passed over silently, since it no longer holds anything.
      if (denied == std::errc::permission_denied) ++holders.unseen;
      continue;
    }
    for (const auto& fd : fds) {
      std::error_code ignored;
      const std::string target = fs::read_symlink(fd.path(), ignored).string();
      if (ignored || !files.count(target)) continue;
      const std::string name = FirstLine(ReadText(process.path() / "comm").value_or("?"));
      holders.found.emplace_back(name + " (process " + pid + ")", target);
      // One file is enough: a process that has both the parport and the lp node open is reported
      // once.
      break;
    }
  }
  std::sort(holders.found.begin(), holders.found.end());
  return holders;
}

// The text begins with the command name, so prefix tests work on the whole of "cupsd (process
// 812)".
bool IsSpooler(const std::string& who) {
  return who.rfind("cups", 0) == 0 || who.rfind("lpd", 0) == 0 || who.rfind("lpsched", 0) == 0;
}

// The bracketed mode of sys/kernel/security/lockdown; "none" when absent.
std::string LockdownMode(const fs::path& root) {
  const std::string text = ReadText(root / "sys/kernel/security/lockdown").value_or("");
  // For "none [integrity] confidentiality", open is 5 and close is 15, so 9 characters from
  // position 6 give "integrity". If there is no opening bracket, the second search starts at npos
  // and finds nothing either.
  const std::size_t open = text.find('[');
  const std::size_t close = text.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return "none";
  return text.substr(open + 1, close - open - 1);
}

// The names are returned as the user sees them, under /dev/usb, not under root.
std::vector<std::string> UsbPrinterAdapters(const fs::path& root) {
  std::vector<std::string> adapters;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root / "dev/usb", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("lp", 0) == 0 && AllDigits(name.substr(2))) adapters.push_back("/dev/usb/" + name);
  }
  std::sort(adapters.begin(), adapters.end());
  return adapters;
}

// Carries out one check. Run reads the state of the system, lets the Check methods add findings
// and fill sharing_with_, then tries or judges the two ways to the port, ppdev first. Findings
// pile up in a member that is moved out at the end, so each Checker serves a single Run.
class Checker {
 public:
  Checker(std::uint16_t link_port, const PortCheckSystem& system) : link_port_(link_port), system_(system) {}

  PortCheckResult Run() {
    const fs::path& root = system_.root;
    const std::vector<KernelPort> ports = KernelPorts(root);
    const bool ppdev_loaded = ModuleLoaded(root, "ppdev");
    const std::vector<std::string> usb = UsbPrinterAdapters(root);
    const KernelPort* selected = nullptr;
    for (const KernelPort& port : ports) {
      // The first match wins, which is the lowest port number. The pointer leads into ports, so
      // that vector must stay unchanged for the rest of Run.
      if (port.base == link_port_ && !selected) selected = &port;
    }

    ListPorts(ports, selected);
    std::error_code no_modules;
    // Only the existence of proc/modules matters here: it decides between advising modprobe and
    // saying that modprobe cannot help.
    const bool loads_modules = fs::exists(root / "proc/modules", no_modules);
    if (ports.empty()) {
      if (!ModuleLoaded(root, "parport_pc") && !loads_modules) {
        Problem(kNoPortAtAll, PortCause::KernelWithoutParport,
                "the kernel knows no parallel port and loads no modules (no /proc/modules): it was built without "
                "parallel-port support, as kernels of containers, WSL and many virtual machines are, and modprobe "
                "cannot add it; run nibblewire on a kernel with parport_pc and ppdev, on a machine with a port");
      } else if (!ModuleLoaded(root, "parport_pc")) {
        Problem(kNoPortAtAll, PortCause::ParportModuleMissing,
                "the kernel knows no parallel port: the parport_pc module is not loaded (sudo modprobe parport_pc "
                "ppdev)");
      } else {
        Problem(kNoPortAtAll, PortCause::NoPortInMachine,
                "the kernel knows no parallel port, though parport_pc is loaded: the machine has none, or it is "
                "switched off in the firmware setup");
      }
    } else if (!selected) {
      std::string others;
      for (const KernelPort& port : ports) {
        if (!port.base) continue;
        const std::optional<std::string> argument = ArgumentFor(*port.base);
        others += (others.empty() ? "" : "; ") + port.name + " is at " + Hex(static_cast<std::uint16_t>(*port.base)) +
                  (argument ? " (" + *argument + ")" : " (no argument selects it)");
      }
      Problem(kNoPortAtAddress, PortCause::PortElsewhere, "no parallel port at " + Hex(link_port_) + "; " + others);
    }
    if (!ports.empty() && !ppdev_loaded && !loads_modules) {
      Problem(kNoPpdev, PortCause::KernelWithoutPpdev,
              "the kernel was built without ppdev and loads no modules (no /proc/modules), so there is no "
              "/dev/parportN: only direct I/O can reach the port");
    } else if (!ports.empty() && !ppdev_loaded) {
      Problem(kNoPpdev, PortCause::PpdevModuleMissing,
              "the ppdev module is not loaded, so there is no /dev/parportN (sudo modprobe ppdev)");
    } else if (ports.empty() && ModuleLoaded(root, "parport_pc") && !ppdev_loaded) {
      // A note and not a problem: the missing port has been reported already, and loading ppdev
      // alone would not bring one.
      Note(PortCause::PpdevAlsoMissing, "the ppdev module is not loaded either (sudo modprobe ppdev)");
    }
    for (const std::string& adapter : usb) {
      const std::string text = adapter +
                               " is a USB printer adapter: it has no data and status lines to drive and cannot carry "
                               "the link, which needs a real parallel port (on the mainboard or a PCI or PCIe card)";
      // With a real port at the address the adapter is beside the point; without one it may be
      // what the user hoped to use, so it ranks as a problem.
      if (selected) {
        Note(PortCause::UsbAdapterBeside, text);
      } else {
        Problem(kOnlyUsbAdapters, PortCause::OnlyUsbAdapter, text);
      }
    }

    bool ppdev_clear = selected && ppdev_loaded;
    fs::path device;
    if (selected) {
      device = root / "dev" / selected->name;
      // The call stands left of && on purpose. The other way round, a false ppdev_clear would skip
      // it and its findings would be lost. The same holds for CheckHolders, which also fills
      // sharing_with_ for the verdict.
      ppdev_clear = CheckDevice(*selected, device, ppdev_loaded) && ppdev_clear;
      ppdev_clear = CheckHolders(*selected) && ppdev_clear;
    }
    // Asked even when ppdev looks clear, so the findings tell the state of direct I/O in every
    // run.
    const bool direct_allowed = CheckDirectIo();

    PortCheckResult result;
    std::string shown_device = selected ? "/dev/" + selected->name : "";
    // With an opener, the claim is really made and its outcome decides. Without one, the verdict
    // rests on the files under root and says so.
    if (ppdev_clear && system_.open_ppdev) {
      try {
        // The port lives only to the end of this block, so the check does not keep it open. A
        // failure leaves reachable false, and direct I/O is tried next.
        const std::unique_ptr<Port> port = system_.open_ppdev(device);
        // A Port of another type gives null here and is described as claimed exclusively.
        const auto* ppdev = dynamic_cast<const PpdevPort*>(port.get());
        const bool shared = ppdev && ppdev->claim() == PpdevClaim::Shared;
        result.reachable = true;
        result.verdict = "nibblewire can claim " + shown_device + " at " + Hex(link_port_) +
                         (shared ? ", shared: the kernel refused exclusive access" +
                                       (sharing_with_.empty() ? std::string() : " (" + sharing_with_ + " registered)")
                                 : ", exclusively");
      } catch (const PortUnavailable& failure) {
        Problem(kClaimFailed, PortCause::ClaimFailed,
                std::string("the claim of ") + shown_device + " failed: " + failure.what());
      }
    } else if (ppdev_clear) {
      result.reachable = true;
      result.verdict = "nothing found stops nibblewire from claiming " + shown_device + " at " + Hex(link_port_) +
                       (sharing_with_.empty() ? "" : ", shared with " + sharing_with_) + " (judged from " +
                       root.string() + " alone: nothing was opened)";
    }
    // Direct I/O is the second choice, taken only when ppdev did not work out. It needs no port
    // known to the kernel, hence the warning when none was selected.
    if (!result.reachable && direct_allowed) {
      const std::string risk = selected ? "" : " (the kernel knows no port there: check the address)";
      if (system_.open_direct_io) {
        try {
          // The returned port is destroyed as soon as the statement ends. With OpenDirectIoPort
          // the address grant is taken back then, but the control register has been written by
          // that time.
          system_.open_direct_io(link_port_);
          result.reachable = true;
          result.verdict = "nibblewire reaches " + Hex(link_port_) + " by direct I/O" + risk;
        } catch (const PortUnavailable& failure) {
          Problem(kClaimFailed, PortCause::DirectIoFailed, failure.what());
        }
      } else {
        result.reachable = true;
        result.verdict = "nothing found stops nibblewire from reaching " + Hex(link_port_) + " by direct I/O" + risk +
                         " (judged from " + root.string() + " alone: nothing was opened)";
      }
    }
    if (!result.reachable) result.verdict = "nibblewire cannot reach the printer port at " + Hex(link_port_);

    // Must come after the last finding is added, as both attempts above can still report a
    // failure. The stable sort keeps findings of equal rank in the order they were made, so the
    // port list stays ahead of the other notes.
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const PortFinding& a, const PortFinding& b) { return a.rank < b.rank; });
    result.findings = std::move(findings_);
    return result;
  }

 private:
  void Problem(int rank, PortCause cause, std::string text) {
    findings_.push_back({FindingKind::Problem, rank, cause, std::move(text)});
  }
  void Note(PortCause cause, std::string text) {
    findings_.push_back({FindingKind::Note, kNote, cause, std::move(text)});
  }

  void ListPorts(const std::vector<KernelPort>& ports, const KernelPort* selected) {
    for (const KernelPort& port : ports) {
      std::string text = port.name + " at ";
      if (port.base) {
        text += Hex(static_cast<std::uint16_t>(*port.base));
        const std::optional<std::string> argument = ArgumentFor(*port.base);
        text += argument ? ": used by " + *argument : ": no argument selects it";
      } else {
        text += "an unknown address";
      }
      // Compares addresses, not contents, so it works only because both arguments refer to the
      // same vector in Run.
      if (&port == selected) text += " (the one checked)";
      Note(PortCause::KernelPortListed, text);
    }
  }

  // The node, its kind and whether this process may read and write it; true
  // when it stands open to a claim.
  bool CheckDevice(const KernelPort& port, const fs::path& device, bool ppdev_loaded) {
    // Messages name the path on the running system, while stat uses the device path below root.
    const std::string shown = "/dev/" + port.name;
    struct stat node {};
    if (::stat(device.c_str(), &node) != 0) {
      // Without ppdev a missing node is expected, and Run has reported the module already, so
      // nothing is added.
      if (ppdev_loaded) {
        Problem(kNoDeviceNode, PortCause::DeviceNodeMissing,
                shown + " is missing though ppdev is loaded: udev did not make it (sudo udevadm trigger)");
      }
      return false;
    }
    const auto passwd = ColonFile(system_.root / "etc/passwd");
    const auto groups = ColonFile(system_.root / "etc/group");
    const Identity identity = ReadIdentity(system_.root, passwd);
    const auto owner = passwd.find(node.st_uid);
    const auto group = groups.find(node.st_gid);
    const std::string owner_name = owner != passwd.end() ? owner->second[0] : std::to_string(node.st_uid);
    const std::string group_name = group != groups.end() ? group->second[0] : std::to_string(node.st_gid);
    const std::string described = shown + " (" + ModeText(node) + " " + owner_name + " " + group_name + ")";

    // Both bits are needed, because the link writes data and reads status: a mode of 0640 gives
    // the group nothing here. For a node with mode 0660 and gid 7, a process of uid 1000 gets in
    // when 7 is among its groups.
    const bool owner_may = identity.uid == node.st_uid && (node.st_mode & 0600) == 0600;
    const bool group_may = identity.groups.count(node.st_gid) && (node.st_mode & 0060) == 0060;
    const bool others_may = (node.st_mode & 0006) == 0006;
    if (identity.uid == 0 || owner_may || others_may) {
      Note(PortCause::NodeAccess, "read and write access to " + described);
      return true;
    }
    if (group_may) {
      Note(PortCause::NodeAccess, "read and write access to " + described + " through group " + group_name);
      return true;
    }
    // From here on access is refused, and the question is which advice fits. A process keeps the
    // groups it got at login, so etc/group may name the user as a member while the process itself
    // lacks the group.
    bool listed = false;
    if (group != groups.end() && group->second.size() >= 4) {
      std::istringstream members(group->second[3]);
      std::string member;
      while (std::getline(members, member, ',')) listed = listed || member == identity.user;
    }
    // A user's primary group stands in field 3 of etc/passwd and is often not repeated in the
    // group's member list, so it needs a look of its own.
    const auto account = passwd.find(identity.uid);
    if (account != passwd.end() && account->second.size() >= 4 && account->second[3] == std::to_string(node.st_gid)) {
      listed = true;
    }
    // The mode is tested as well, since logging in again helps only if the group may read and
    // write the node.
    if (listed && (node.st_mode & 0060) == 0060) {
      Problem(kNoAccess, PortCause::GroupJoinedAfterLogin,
              identity.user + " is in group " + group_name + ", but this login began before joining it: " +
                  "log out and in again (or run newgrp " + group_name + ") to use " + described);
    } else if ((node.st_mode & 0060) == 0060) {
      Problem(kNoAccess, PortCause::NotInGroup,
              "no read and write access to " + described + ": sudo adduser " + identity.user + " " + group_name +
                  ", then log out and in again");
    } else {
      Problem(kNoAccess, PortCause::NoGroupAccess,
              "no read and write access to " + described + ", not even for its group");
    }
    return false;
  }

  // Drivers registered on the port and programs that have it open; true when
  // none stands in the way. A registered driver makes the kernel refuse the
  // exclusive claim, so nibblewire claims the port shared: that is a note.
  bool CheckHolders(const KernelPort& port) {
    bool clear = true;
    for (const std::string& driver : port.drivers) {
      // An entry of ppdev itself is the very way nibblewire uses, so it does not count as sharing.
      if (driver.rfind("ppdev", 0) == 0) continue;
      sharing_with_ += (sharing_with_.empty() ? "" : ", ") + driver;
      if (driver.rfind("lp", 0) == 0) {
        Note(PortCause::SharedWithDriver,
             "the lp printer driver is registered on " + port.name +
                 ": the kernel refuses an exclusive claim, so nibblewire claims the port shared and print jobs wait "
                 "while it runs (sudo modprobe -r lp, and lp out of /etc/modules, gives it the port alone)");
      } else {
        Note(PortCause::SharedWithDriver,
             "the driver " + driver + " is registered on " + port.name +
                 ": the kernel refuses an exclusive claim, so nibblewire claims the port shared (unload " + driver +
                 " to give it the port alone)");
      }
    }
    // The lp node is matched by number: for parport1 the files are /dev/parport1 and /dev/lp1.
    // Either one open means that a program is using the port.
    std::set<std::string> files = {"/dev/" + port.name, "/dev/lp" + std::to_string(port.number)};
    const Holders holders = FindHolders(system_.root, files);
    for (const auto& [who, file] : holders.found) {
      clear = false;
      if (IsSpooler(who)) {
        Problem(kHeldByProgram, PortCause::HeldBySpooler,
                who + " has " + file + " open: the printer spooler holds the port (sudo systemctl stop " + "cups)");
      } else {
        Problem(kHeldByProgram, PortCause::HeldByProgram, who + " has " + file + " open: end it first");
      }
    }
    // Reported only when no program was found, since a named holder tells the user more than the
    // driver's name and would explain the same claim.
    if (holders.found.empty() && port.active != "none") {
      clear = false;
      Problem(kHeldByProgram, PortCause::ClaimedNow, port.name + " is claimed by " + port.active + " right now");
    }
    // Unread processes leave clear as it is: they may hold the port or not, so this only tells the
    // user that the search was incomplete.
    if (holders.unseen > 0) {
      Note(PortCause::HoldersUnseen,
           "the open files of " + std::to_string(holders.unseen) +
               " processes of other users were not seen (sudo nibblewire --check shows them)");
    }
    return clear;
  }

  // Stops at the first obstacle, so one note comes out of each call. Even a refusal is a note,
  // because direct I/O is only the second way to the port. The processor is asked about before the
  // kernel because KernelOffersPortIo answers false for both, and the other order would blame the
  // kernel.
  bool CheckDirectIo() {
    if (!system_.direct_io_exists) {
      Note(PortCause::DirectIoNoProcessor, "direct I/O: not on this processor");
      return false;
    }
    if (!system_.kernel_port_io) {
      Note(PortCause::DirectIoNoKernelSupport,
           "direct I/O: this kernel was built without port I/O for programs (no ioperm or iopl)");
      return false;
    }
    const std::string lockdown = LockdownMode(system_.root);
    if (lockdown != "none") {
      Note(PortCause::DirectIoLockedDown, "direct I/O: refused by the kernel's lockdown (" + lockdown + ")");
      return false;
    }
    // An empty passwd map will do: only the capabilities are used, not the user's name.
    const Identity identity = ReadIdentity(system_.root, {});
    // The shift binds tighter than &, so this tests bit 17 alone: 0x20000 gives 1, and 0x1FFFF
    // gives 0.
    if (!(identity.capabilities >> kCapSysRawio & 1)) {
      Note(PortCause::DirectIoNeedsRoot, "direct I/O: needs root (CAP_SYS_RAWIO)");
      return false;
    }
    Note(PortCause::DirectIoAllowed, "direct I/O: this process may ask for it (CAP_SYS_RAWIO)");
    return true;
  }

  std::uint16_t link_port_;
  // A reference, so the PortCheckSystem must outlive the Checker. CheckPrinterPort ensures it by
  // using the Checker within one expression.
  const PortCheckSystem& system_;
  std::vector<PortFinding> findings_;
  std::string sharing_with_;  // the other drivers registered on the port checked
};

}  // namespace

PortCheckSystem RealPortCheckSystem() {
  PortCheckSystem system;
  system.open_ppdev = OpenPpdevPort;
  system.open_direct_io = OpenDirectIoPort;
  // Needed only to fill the two flags below. An empty ioperm function means a processor without
  // port instructions, and KernelOffersPortIo tests for that before it calls anything.
  const PortIo port_io = RealPortIo();
  system.direct_io_exists = static_cast<bool>(port_io.ioperm);
  system.kernel_port_io = KernelOffersPortIo(port_io);
  return system;
}

PortCheckResult CheckPrinterPort(std::uint16_t link_port, const PortCheckSystem& system) {
  return Checker(link_port, system).Run();
}

}  // namespace nibblewire
