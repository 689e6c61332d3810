// SPDX-License-Identifier: GPL-3.0-or-later
// What stands between nibblewire and the printer port at LinkPort, found by
// reading the system as a person would: the parport, parport_pc, ppdev and
// lp modules, the ports the kernel knows with their base addresses, the
// /dev/parportN nodes with their owners and modes against this process's
// user and groups, drivers and programs that hold the port, USB printer
// adapters, and whether direct I/O is allowed. Each finding is one line; the
// problems come ranked, the most likely cause first.
//
// Everything is read below a root directory, so that tests give it fake
// /sys, /proc, /dev and /etc trees:
//   sys/module/NAME                            a loaded module (or proc/modules)
//   proc/modules                               missing: the kernel loads no modules
//   proc/sys/dev/parport/parportN/base-addr    "888\t1912": base and ECP base, decimal
//   proc/sys/dev/parport/parportN/devices/     a directory per registered driver
//                                              ("lp", "ppdev0"), and the file
//                                              "active": the claiming one, or "none"
//   proc/self/status                           Uid:, Gid:, Groups:, CapEff: of this process
//   proc/PID/fd/*, proc/PID/comm               who has /dev/parportN or /dev/lpN open
//   dev/parportN, dev/usb/lpN                  the ppdev nodes, USB printer adapters
//   etc/passwd, etc/group                      user and group names, members
//   sys/kernel/security/lockdown               "none [integrity] confidentiality"
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "port/port.h"

namespace nibblewire {

struct PortCheckSystem {
  std::filesystem::path root = "/";
  // The backends, tried when they are set: a real claim of the device and a
  // real grant of the addresses say the last word. Unset, the verdict comes
  // from what the tree shows alone.
  std::function<std::unique_ptr<Port>(const std::filesystem::path& device)> open_ppdev;
  std::function<std::unique_ptr<Port>(std::uint16_t link_port)> open_direct_io;
  bool direct_io_exists = true;  // the processor has port instructions (x86)
  bool kernel_port_io = true;    // the kernel was built with ioperm and iopl
};

// The running system, with the real backends.
PortCheckSystem RealPortCheckSystem();

enum class FindingKind { Problem, Note };

// What each finding found, whatever its words say: the problems in the
// order of their likelihood, then the notes.
enum class PortCause : std::uint8_t {
  // Problems, likeliest first.
  KernelWithoutParport,   // no port, no parport_pc, and no modules to load
  ParportModuleMissing,   // no port: parport_pc is not loaded
  NoPortInMachine,        // no port though parport_pc is loaded
  KernelWithoutPpdev,     // ports, but no ppdev and no modules to load
  PpdevModuleMissing,     // ports, but ppdev is not loaded
  PortElsewhere,          // ports, none at the address checked
  OnlyUsbAdapter,         // a USB printer adapter and no port
  DeviceNodeMissing,      // ppdev loaded, no /dev/parportN
  GroupJoinedAfterLogin,  // in the node's group, but not in this login
  NotInGroup,             // not in the node's group
  NoGroupAccess,          // the node is closed even to its group
  HeldBySpooler,          // the printer spooler has the port open
  HeldByProgram,          // another program has it open
  ClaimedNow,             // a driver claims the port right now
  ClaimFailed,            // the real claim of the node failed
  DirectIoFailed,         // the real grant of the addresses failed
  // Notes.
  KernelPortListed,  // a port the kernel knows, with its address
  PpdevAlsoMissing,  // no port, and no ppdev either
  UsbAdapterBeside,  // a USB printer adapter beside the port
  NodeAccess,        // read and write access to the node
  SharedWithDriver,  // a driver registered on the port: a shared claim
  HoldersUnseen,     // other users' open files could not be read
  DirectIoNoProcessor,
  DirectIoNoKernelSupport,
  DirectIoLockedDown,
  DirectIoNeedsRoot,
  DirectIoAllowed,
};

struct PortFinding {
  FindingKind kind;
  int rank;  // problems: the lower, the likelier the cause
  PortCause cause;
  std::string text;
};

struct PortCheckResult {
  std::vector<PortFinding> findings;  // problems by rank, then notes
  bool reachable = false;             // nibblewire would get the port
  std::string verdict;                // one line: how it reaches the port, or that it cannot
};

PortCheckResult CheckPrinterPort(std::uint16_t link_port, const PortCheckSystem& system);

}  // namespace nibblewire
