#include "server/port_check_report.h"

#include <system_error>

#include "link/nibble_link.h"
#include "platform/port_check.h"

namespace nibblewire {

int RunPortCheck(const CommandLine& line, std::FILE* out) {
  PortCheckSystem system = RealPortCheckSystem();
  if (!line.system_root.empty() && line.system_root != "/") {
    std::error_code error;
    if (!std::filesystem::is_directory(line.system_root, error)) {
      std::fprintf(stderr, "nibblewire: cannot check below %s: no such directory\n", line.system_root.c_str());
      return 1;
    }
    system.root = line.system_root;
    system.open_ppdev = nullptr;
    system.open_direct_io = nullptr;
    system.kernel_port_io = true;  // the tree's kernel, not the running one: nothing says otherwise
  }
  const PortCheckResult result = CheckPrinterPort(SelectLinkPort(line.port_argument), system);
  for (const PortFinding& finding : result.findings) {
    std::fprintf(out, "%s: %s\n", finding.kind == FindingKind::Problem ? "problem" : "note", finding.text.c_str());
  }
  std::fprintf(out, "%s\n", result.verdict.c_str());
  return result.reachable ? 0 : 1;
}

}  // namespace nibblewire
