// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/port_check_report.h"

#include <memory>
#include <system_error>

#include "link/nibble_link.h"
#include "port/port_check.h"
#include "port/port_loopback.h"
#include "port/printer_port.h"

namespace nibblewire {

// Up to three stages run in order, and each can end the run with 1: the root directory, the check
// itself, then opening the port for the loopback test.
int RunPortCheck(const CommandLine& line, std::FILE* out) {
  PortCheckSystem system = RealPortCheckSystem();
  if (!line.system_root.empty() && line.system_root != "/") {
    std::error_code error;
    // With an error code passed in, a path that cannot be examined gives false instead of
    // throwing, and so ends here as well.
    if (!std::filesystem::is_directory(line.system_root, error)) {
      std::fprintf(stderr, "nibblewire: cannot check below %s: no such directory\n", line.system_root.c_str());
      return 1;
    }
    system.root = line.system_root;
    system.open_ppdev = nullptr;
    system.open_direct_io = nullptr;
    system.kernel_port_io = true;  // the tree's kernel, not the running one: nothing says otherwise
  }
  const std::uint16_t link_port = SelectLinkPort(line.port_argument);
  const PortCheckResult result = CheckPrinterPort(link_port, system);
  for (const PortFinding& finding : result.findings) {
    std::fprintf(out, "%s: %s\n", finding.kind == FindingKind::Problem ? "problem" : "note", finding.text.c_str());
  }
  std::fprintf(out, "%s\n", result.verdict.c_str());
  // The findings and the verdict are already out by now, so an unreachable port still gets its
  // full report and only the loopback test is left out.
  if (!result.reachable) return 1;
  if (!line.loopback) return 0;
  std::unique_ptr<Port> port;
  try {
    port = OpenPrinterPortOn(link_port, RealPrinterPortSystem());  // the verdict told the claim
  } catch (const PortUnavailable& failure) {
    // Opening can still fail after a good verdict. The reason goes to out, as part of the report,
    // and the result is 1 although the port counted as reachable.
    std::fprintf(out, "loopback: not tested: %s\n", failure.what());
    return 1;
  }
  return ReportLoopback(*port, out);
}

int ReportLoopback(Port& port, std::FILE* out) {
  const LoopbackResult result = TestLoopback(port);
  for (const LoopbackLine& each : result.lines) std::fprintf(out, "loopback: %s\n", DescribeLine(each).c_str());
  int failing = 0;
  // The comparison adds 1 for each line whose verdict is not Good: two such lines give "2 of the
  // five lines fail" and exit code 1.
  for (const LoopbackLine& each : result.lines) failing += each.verdict != LineVerdict::Good;
  if (result.nothing_back) {
    std::fputs("loopback: no line comes back: no plug on this port, or the port is not at this address\n", out);
  } else if (failing == 0) {
    std::fputs("loopback: all five lines good: the port and the plug are sound\n", out);
  } else {
    std::fprintf(out, "loopback: %d of the five lines %s\n", failing, failing == 1 ? "fails" : "fail");
  }
  return failing == 0 ? 0 : 1;
}


}  // namespace nibblewire
