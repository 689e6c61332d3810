// SPDX-License-Identifier: GPL-3.0-or-later
// Proves what nibblewire --check finds in a system, on fake /sys, /proc, /dev
// and /etc trees: each common fault gives its problem line with the remedy,
// several faults come likeliest first, the port the argument selects is the
// one judged, and the verdict follows the real claim when backends are given.
#include "port/port_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "port/ppdev_port.h"
#include "spectrum_side/simulated_spectrum.h"
#include "tests/support/fake_ppdev_kernel.h"
#include "tests/support/temp_root.h"

namespace nibblewire {
namespace {

namespace fs = std::filesystem;
using testing::TempRoot;

// The fake tree's user "alice" is never the owner of the device files that
// the test creates; its groups and capabilities are set per case. The files'
// group (this test's own) is called lp.
class PortCheck : public ::testing::Test {
 public:  // the case table's lambdas build trees through it
  // The device files a test creates belong to the user and group it runs as, so those ids become
  // "owner" and "lp", and alice is the next uid up. She can then get at a node only through its
  // group or other bits. alice_ is computed from owner_, which works because owner_ is declared
  // before it.
  PortCheck() : owner_(::getuid()), lp_(::getgid()), alice_(owner_ + 1) {
    system_.root = root_.path();
    Reset();
  }
  // An empty tree but for the accounts; alice outside group lp, without capabilities.
  void Reset() {
    // The whole tree goes, so nothing from an earlier table row, such as a holder's fd link,
    // survives into the next. Only files are reset: fields set in system_ keep their values.
    fs::remove_all(root_.path());
    fs::create_directory(root_.path());
    // The check's messages speak of users by name, so each uid a test uses needs a line here.
    // Alice's primary group is lp_ + 1, which keeps her out of lp until a test says otherwise.
    Write("etc/passwd", "owner:x:" + std::to_string(owner_) + ":" + std::to_string(lp_) + "::/:/bin/sh\nalice:x:" +
                            std::to_string(alice_) + ":" + std::to_string(lp_ + 1) + "::/home/alice:/bin/sh\n");
    SetGroupMembers("");
    SetIdentity({lp_ + 1}, "0000000000000000");
    Write("proc/modules", "");  // a kernel that loads modules; sys/module says which are in
  }

  // Text passes through a byte vector because TempRoot writes bytes. Writing a path a second time
  // gives it new contents, which is how a test changes the identity or group list that Reset
  // wrote.
  void Write(const std::string& relative, const std::string& text) {
    root_.WriteFile(relative, std::vector<unsigned char>(text.begin(), text.end()));
  }
  // A loaded module is no more than a directory under sys/module, so an empty one is enough and
  // removing it "unloads" the module.
  void Module(const std::string& name) { fs::create_directories(root_ / ("sys/module/" + name)); }
  void Modules() {
    for (const char* name : {"parport", "parport_pc", "ppdev"}) Module(name);
  }
  // parportN at a decimal base with its registered drivers.
  void KernelPort(const std::string& name, const std::string& base, const std::vector<std::string>& drivers = {}) {
    // The base is passed as decimal text and followed by a second column of -1: "888" stands for
    // 0x378 and "632" for 0x278. Each driver becomes a directory beside the file "active". A
    // second call for the same port adds drivers to it but never takes any away.
    const std::string dir = "proc/sys/dev/parport/" + name;
    Write(dir + "/base-addr", base + "\t-1\n");
    Write(dir + "/devices/active", "none\n");
    for (const std::string& driver : drivers) Write(dir + "/devices/" + driver + "/timeslice", "200\n");
  }
  void Device(const std::string& name, fs::perms mode) {
    // The node is an ordinary empty file, which a test can create without root; its mode, owner
    // and group are real and decide who gets access. The mode is set after the write so that the
    // umask has no say in it.
    Write("dev/" + name, "");
    fs::permissions(root_ / ("dev/" + name), mode);
  }
  // A working port at 0x378 that alice may use through group lp.
  void HealthyPort() {
    // Mode 0660 gives the group read and write access and others none. Alice is still outside lp
    // after this call, so a test that wants a reachable port must also call SetIdentity with lp_;
    // the "not in group lp" case depends on her being left out.
    Modules();
    KernelPort("parport0", "888");
    Device("parport0", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
  }
  // Sets what the running process holds, as opposed to what etc/group grants: the two differ when
  // someone joins a group after logging in. The capabilities are a hexadecimal mask, and "0"
  // serves as well as sixteen zeros.
  void SetIdentity(const std::vector<unsigned>& groups, const std::string& capabilities) {
    std::string list;
    for (unsigned group : groups) list += std::to_string(group) + " ";
    const std::string uid = std::to_string(alice_);
    const std::string gid = std::to_string(lp_ + 1);
    // Uid and Gid each carry four columns (real, effective, saved and filesystem id), all alike
    // here because the process has not changed its identity.
    Write("proc/self/status", "Name:\tnibblewire\nUid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid + "\nGid:\t" +
                                  gid + "\t" + gid + "\t" + gid + "\t" + gid + "\nGroups:\t" + list + "\nCapEff:\t" +
                                  capabilities + "\n");
  }
  // Members are a comma-separated list, as in "bob,alice". This changes only the accounts file;
  // the groups of the running process stay as SetIdentity wrote them.
  void SetGroupMembers(const std::string& members) {
    Write("etc/group", "lp:x:" + std::to_string(lp_) + ":" + members + "\nalice:x:" + std::to_string(lp_ + 1) + ":\n");
  }
  // A process with an open file: its fd entry points at the path.
  void Holder(const std::string& pid, const std::string& name, const std::string& file) {
    Write("proc/" + pid + "/comm", name + "\n");
    fs::create_directories(root_ / ("proc/" + pid + "/fd"));
    // The link's text is the device path as the process would see it, such as /dev/lp0, without
    // the temporary root in front. Its target need not exist. The entry is always descriptor 3,
    // and creating it twice throws, so a pid can be used once per tree.
    fs::create_symlink(file, root_ / ("proc/" + pid + "/fd/3"));
  }

  // Keeps the order of the findings, since tests compare whole lists and so also prove that no
  // further problem was reported.
  std::vector<std::string> Problems(const PortCheckResult& result) {
    std::vector<std::string> problems;
    for (const PortFinding& finding : result.findings) {
      if (finding.kind == FindingKind::Problem) problems.push_back(finding.text);
    }
    return problems;
  }
  // What the findings found, in their order: problems, then notes.
  std::vector<PortCause> Causes(const PortCheckResult& result, FindingKind kind) {
    std::vector<PortCause> causes;
    for (const PortFinding& finding : result.findings) {
      if (finding.kind == kind) causes.push_back(finding.cause);
    }
    return causes;
  }
  // The mode, owner and group as the check words them for a node made by HealthyPort; a device
  // with another mode would need another text.
  std::string Described(const std::string& device) { return "/dev/" + device + " (-rw-rw---- owner lp)"; }

  TempRoot root_;
  PortCheckSystem system_;
  unsigned owner_, lp_, alice_;
};

TEST_F(PortCheck, AUsablePortHasNoProblemAndIsReachable) {
  HealthyPort();
  // Adding lp to the process's own groups is all that HealthyPort leaves undone. The capability
  // mask stays empty, so direct I/O appears as a note, not as a problem, while the port itself is
  // usable.
  SetIdentity({lp_, lp_ + 1}, "0000000000000000");
  const PortCheckResult result = CheckPrinterPort(0x378, system_);
  EXPECT_EQ(Problems(result), std::vector<std::string>{});
  EXPECT_TRUE(result.reachable);
  EXPECT_EQ(result.verdict, "nothing found stops nibblewire from claiming /dev/parport0 at 0x378 (judged from " +
                                root_.path().string() + " alone: nothing was opened)");
  EXPECT_EQ(Causes(result, FindingKind::Note),
            (std::vector<PortCause>{PortCause::KernelPortListed, PortCause::NodeAccess, PortCause::DirectIoNeedsRoot}));
  // An assertion, not an expectation: it ends the test before the indexing below could run past
  // the end of a shorter list.
  ASSERT_GE(result.findings.size(), 2u);
  EXPECT_EQ(result.findings[0].text, "parport0 at 0x378: used by nibblewire (the one checked)");
  EXPECT_EQ(result.findings[1].text, "read and write access to " + Described("parport0") + " through group lp");
}

// Each common fault alone, as its one problem, and the words that name it
// with its remedy (the one test of those words).
TEST_F(PortCheck, NamesEachCommonFaultWithItsRemedy) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture the fixture and are
    // handed it as an argument instead.
    void (*make)(PortCheck&);
    std::uint16_t link_port;
    std::string problem;
    PortCause cause;
  };
  const std::string described = Described("parport0");
  const Case cases[] = {
      {"no modules", [](PortCheck&) {}, 0x378,
       "the kernel knows no parallel port: the parport_pc module is not loaded (sudo modprobe parport_pc ppdev)",
       PortCause::ParportModuleMissing},
      {"no port in the machine",
       [](PortCheck& t) {
         // All three modules are in but no port is registered under proc/sys/dev/parport, which
         // separates a machine without a port from one whose driver is not loaded.
         t.Module("parport");
         t.Module("parport_pc");
         t.Module("ppdev");
       },
       0x378,
       "the kernel knows no parallel port, though parport_pc is loaded: the machine has none, or it is switched off "
       "in the firmware setup",
       PortCause::NoPortInMachine},
      {"no ppdev",
       [](PortCheck& t) {
         // With the port known and proc/modules present, the remedy is modprobe. The later case
         // with the same modules but no proc/modules must say instead that ppdev cannot be added.
         t.Module("parport");
         t.Module("parport_pc");
         t.KernelPort("parport0", "888");
       },
       0x378, "the ppdev module is not loaded, so there is no /dev/parportN (sudo modprobe ppdev)",
       PortCause::PpdevModuleMissing},
      {"no node",
       [](PortCheck& t) {
         t.Modules();
         t.KernelPort("parport0", "888");
       },
       0x378, "/dev/parport0 is missing though ppdev is loaded: udev did not make it (sudo udevadm trigger)",
       PortCause::DeviceNodeMissing},
      {"not in group lp", [](PortCheck& t) { t.HealthyPort(); }, 0x378,
       "no read and write access to " + described + ": sudo adduser alice lp, then log out and in again",
       PortCause::NotInGroup},
      {"joined lp after logging in",
       [](PortCheck& t) {
         // etc/group now lists alice while proc/self/status still lacks lp. That mismatch is the
         // sign of a login older than the membership, and it changes the remedy from adduser to
         // logging in again.
         t.HealthyPort();
         t.SetGroupMembers("bob,alice");
       },
       0x378,
       "alice is in group lp, but this login began before joining it: log out and in again (or run newgrp lp) to "
       "use " +
           described,
       PortCause::GroupJoinedAfterLogin},
      {"a kernel without parallel ports or modules",
       [](PortCheck& t) { std::filesystem::remove(t.root_ / "proc/modules"); }, 0x378,
       "the kernel knows no parallel port and loads no modules (no /proc/modules): it was built without "
       "parallel-port support, as kernels of containers, WSL and many virtual machines are, and modprobe cannot add "
       "it; run nibblewire on a kernel with parport_pc and ppdev, on a machine with a port",
       PortCause::KernelWithoutParport},
      {"a kernel with its port built in but no ppdev, and no modules",
       [](PortCheck& t) {
         // Without proc/modules the kernel can load nothing, so the parport directories under
         // sys/module here mean drivers that are built in.
         std::filesystem::remove(t.root_ / "proc/modules");
         t.Module("parport");
         t.Module("parport_pc");
         t.KernelPort("parport0", "888");
       },
       0x378,
       "the kernel was built without ppdev and loads no modules (no /proc/modules), so there is no /dev/parportN: "
       "only direct I/O can reach the port",
       PortCause::KernelWithoutPpdev},
      {"spooler",
       [](PortCheck& t) {
         t.HealthyPort();
         // Alice gets lp so that the holder is the only fault left. The bash process holds a
         // terminal, not a printer device, and must not be reported.
         t.SetIdentity({t.lp_}, "0");
         t.Holder("812", "cupsd", "/dev/lp0");
         t.Holder("900", "bash", "/dev/pts/0");
       },
       0x378, "cupsd (process 812) has /dev/lp0 open: the printer spooler holds the port (sudo systemctl stop cups)",
       PortCause::HeldBySpooler},
      {"another program",
       [](PortCheck& t) {
         t.HealthyPort();
         t.SetIdentity({t.lp_}, "0");
         t.Holder("77", "nibblewire", "/dev/parport0");
       },
       0x378, "nibblewire (process 77) has /dev/parport0 open: end it first", PortCause::HeldByProgram},
      {"port elsewhere",
       [](PortCheck& t) {
         t.Modules();
         // 632 is 0x278, which the argument 2 selects, while 53264 is 0xD010, which no argument
         // selects; the message has to tell the two apart.
         t.KernelPort("parport0", "632");
         t.KernelPort("parport1", "53264");
       },
       0x378,
       "no parallel port at 0x378; parport0 is at 0x278 (nibblewire 2); parport1 is at 0xD010 (no argument selects "
       "it)",
       PortCause::PortElsewhere},
      {"USB adapter only",
       [](PortCheck& t) {
         // No parport module is loaded either, so this tree yields two problems. The empty text in
         // the row sends it to the separate check in the loop.
         t.Module("usblp");
         t.Write("dev/usb/lp0", "");
       },
       0x378, "", PortCause::OnlyUsbAdapter},  // after the missing port: checked below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before make, because each row describes only its differences from the bare tree.
    Reset();
    c.make(*this);
    const PortCheckResult result = CheckPrinterPort(c.link_port, system_);
    EXPECT_FALSE(result.reachable);
    EXPECT_EQ(result.verdict, "nibblewire cannot reach the printer port at 0x378");
    const std::vector<std::string> problems = Problems(result);
    // The last problem is the one compared, which fits both the rows with a single problem and the
    // USB row, where the adapter follows the missing port.
    EXPECT_EQ(Causes(result, FindingKind::Problem).back(), c.cause);
    if (c.problem.empty()) {
      ASSERT_EQ(problems.size(), 2u);
      EXPECT_EQ(problems[1],
                "/dev/usb/lp0 is a USB printer adapter: it has no data and status lines to drive and cannot carry the "
                "link, which needs a real parallel port (on the mainboard or a PCI or PCIe card)");
    } else {
      EXPECT_EQ(problems, std::vector<std::string>{c.problem});
    }
  }
}

TEST_F(PortCheck, PutsTheLikeliestCauseFirst) {
  Modules();
  // The node made below stays although ppdev is gone, so access to it is still judged. The result
  // is three separate faults at once, without a missing node among them.
  fs::remove_all(root_ / "sys/module/ppdev");
  // The registered lp driver adds nothing to the expected problems; a driver on the port only
  // means a shared claim.
  KernelPort("parport0", "888", {"lp"});
  Device("parport0", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
  Holder("812", "cupsd", "/dev/lp0");
  EXPECT_EQ(Causes(CheckPrinterPort(0x378, system_), FindingKind::Problem),
            (std::vector<PortCause>{PortCause::PpdevModuleMissing, PortCause::NotInGroup, PortCause::HeldBySpooler}));
}

TEST_F(PortCheck, JudgesThePortTheArgumentSelects) {
  HealthyPort();
  KernelPort("parport1", "632");  // 0x278, with no node and no access
  SetIdentity({lp_}, "0");
  EXPECT_TRUE(CheckPrinterPort(0x378, system_).reachable);
  const PortCheckResult second = CheckPrinterPort(0x278, system_);
  // The healthy parport0 must not make the other port count as reachable, and the missing node of
  // parport1 must not spoil the first result.
  EXPECT_FALSE(second.reachable);
  EXPECT_EQ(Causes(second, FindingKind::Problem), std::vector<PortCause>{PortCause::DeviceNodeMissing});
  // rfind with position 0 can match only at the start, so this tests a prefix. The blank after
  // parport1 keeps a longer device name from matching.
  EXPECT_EQ(Problems(second).front().rfind("/dev/parport1 ", 0), 0u);
}

TEST_F(PortCheck, DirectIoNeedsTheCapabilityAndNoLockdown) {
  struct Case {
    const char* capabilities;
    const char* lockdown;  // nullptr: no lockdown file
    bool processor, kernel;  // port instructions; a kernel built with ioperm
    bool reachable;
    PortCause cause;
    std::string note;
  };
  // CAP_SYS_RAWIO is bit 17, or 0x20000. The first mask has that bit alone, 1ffffffffff has it
  // among bits 0 to 40, and 1fffffdffff has all of those except it. In the lockdown file the
  // brackets mark the mode in force, so "[none]" does not stand in the way.
  const Case cases[] = {
      {"0000000000020000", nullptr, true, true, true, PortCause::DirectIoAllowed,
       "direct I/O: this process may ask for it (CAP_SYS_RAWIO)"},
      {"000001ffffffffff", "none [integrity] confidentiality\n", true, true, false, PortCause::DirectIoLockedDown,
       "direct I/O: refused by the kernel's lockdown (integrity)"},
      {"000001ffffffffff", "[none] integrity confidentiality\n", true, true, true, PortCause::DirectIoAllowed,
       "direct I/O: this process may ask for it (CAP_SYS_RAWIO)"},
      {"000001fffffdffff", nullptr, true, true, false, PortCause::DirectIoNeedsRoot,
       "direct I/O: needs root (CAP_SYS_RAWIO)"},
      {"000001ffffffffff", nullptr, false, true, false, PortCause::DirectIoNoProcessor,
       "direct I/O: not on this processor"},
      {"000001ffffffffff", nullptr, true, false, false, PortCause::DirectIoNoKernelSupport,
       "direct I/O: this kernel was built without port I/O for programs (no ioperm or iopl)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Clears the lockdown file of the row before; a row with nullptr would otherwise inherit it.
    // No row registers a port, so direct I/O is the only way to be reachable.
    fs::remove_all(root_ / "sys");
    SetIdentity({}, c.capabilities);
    if (c.lockdown) Write("sys/kernel/security/lockdown", c.lockdown);
    system_.direct_io_exists = c.processor;
    system_.kernel_port_io = c.kernel;
    const PortCheckResult result = CheckPrinterPort(0x378, system_);  // no port the kernel knows
    EXPECT_EQ(result.reachable, c.reachable);
    // The direct I/O finding comes last, after the problems about the port the kernel does not
    // know.
    EXPECT_EQ(result.findings.back().cause, c.cause);
    EXPECT_EQ(result.findings.back().text, c.note);
    if (c.reachable) {
      EXPECT_EQ(result.verdict.rfind("nothing found stops nibblewire from reaching 0x378 by direct I/O (the kernel "
                                     "knows no port there: check the address)",
                                     0),
                0u);
    }
  }
}

// With backends, the real claim decides, and direct I/O is tried after a
// refused claim as the server would.
TEST_F(PortCheck, TheRealClaimSaysTheLastWord) {
  HealthyPort();
  SetIdentity({lp_}, "0000000000020000");
  // The backends below capture these strings by reference, so changing one between checks changes
  // how the next claim ends; an empty string means that the claim succeeds.
  std::string ppdev_failure, direct_failure;
  std::vector<std::string> asked;
  system_.open_ppdev = [&](const fs::path& device) -> std::unique_ptr<Port> {
    asked.push_back(device.string());
    if (!ppdev_failure.empty()) throw PortUnavailable(ppdev_failure);
    return std::make_unique<ScriptedPort>(std::vector<std::uint8_t>{});
  };
  system_.open_direct_io = [&](std::uint16_t) -> std::unique_ptr<Port> {
    asked.push_back("direct");
    if (!direct_failure.empty()) throw PortUnavailable(direct_failure);
    return std::make_unique<ScriptedPort>(std::vector<std::uint8_t>{});
  };
  PortCheckResult result = CheckPrinterPort(0x378, system_);
  EXPECT_TRUE(result.reachable);
  EXPECT_EQ(result.verdict, "nibblewire can claim /dev/parport0 at 0x378, exclusively");
  // Only the device was asked: direct I/O is not tried once the claim succeeds. The backend
  // receives the path inside the temporary tree, while the verdict shows the plain /dev/parport0.
  EXPECT_EQ(asked, std::vector<std::string>{(root_ / "dev/parport0").string()});

  ppdev_failure = "cannot claim /dev/parport0: no such device or address";
  result = CheckPrinterPort(0x378, system_);
  // The refused claim is still listed as a problem, yet the port counts as reachable because
  // direct I/O took over. Problems alone therefore do not decide the verdict.
  EXPECT_TRUE(result.reachable);
  EXPECT_EQ(result.verdict, "nibblewire reaches 0x378 by direct I/O");
  EXPECT_EQ(Causes(result, FindingKind::Problem), std::vector<PortCause>{PortCause::ClaimFailed});
  EXPECT_EQ(Problems(result).front(), "the claim of /dev/parport0 failed: " + ppdev_failure);

  // With both backends refusing, each failure gives its own problem, in the order tried, and the
  // CAP_SYS_RAWIO bit set above no longer helps.
  direct_failure = "no direct I/O: operation not permitted (needs root)";
  result = CheckPrinterPort(0x378, system_);
  EXPECT_FALSE(result.reachable);
  EXPECT_EQ(Causes(result, FindingKind::Problem),
            (std::vector<PortCause>{PortCause::ClaimFailed, PortCause::DirectIoFailed}));
  EXPECT_EQ(Problems(result).back(), direct_failure);
}

// The lp driver registered on the port: the kernel refuses the exclusive
// claim, so nibblewire claims the port shared; the check says so as a note
// and in the verdict, judged from the tree and after the real claim.
TEST_F(PortCheck, ADriverOnThePortMeansASharedClaim) {
  HealthyPort();
  SetIdentity({lp_}, "0");
  // Registers two drivers on the port HealthyPort already made. The verdict names only lp as the
  // sharer, not ppdev0.
  KernelPort("parport0", "888", {"lp", "ppdev0"});
  PortCheckResult result = CheckPrinterPort(0x378, system_);
  EXPECT_EQ(Problems(result), std::vector<std::string>{});
  EXPECT_TRUE(result.reachable);
  EXPECT_EQ(result.verdict, "nothing found stops nibblewire from claiming /dev/parport0 at 0x378, shared with lp "
                            "(judged from " + root_.path().string() + " alone: nothing was opened)");
  ASSERT_GE(result.findings.size(), 3u);
  EXPECT_EQ(result.findings[2].cause, PortCause::SharedWithDriver);
  EXPECT_EQ(result.findings[2].text,
            "the lp printer driver is registered on parport0: the kernel refuses an exclusive claim, so nibblewire "
            "claims the port shared and print jobs wait while it runs (sudo modprobe -r lp, and lp out of "
            "/etc/modules, gives it the port alone)");

  // Here the real PpdevPort runs against a fake kernel, so the shared wording comes from an
  // exclusive claim that was actually refused. The lambda holds a reference to this local, so the
  // check must run before the test body ends.
  testing::FakePpdevKernel kernel;
  kernel.other_driver = true;
  system_.open_ppdev = [&kernel](const fs::path& device) -> std::unique_ptr<Port> {
    return std::make_unique<PpdevPort>(device, kernel.Kernel());
  };
  result = CheckPrinterPort(0x378, system_);
  EXPECT_TRUE(result.reachable);
  EXPECT_EQ(result.verdict,
            "nibblewire can claim /dev/parport0 at 0x378, shared: the kernel refused exclusive access (lp registered)");
}

}  // namespace
}  // namespace nibblewire
