// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/skoolkit_load.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tests/support/command_output.h"
#include "tests/support/temp_root.h"

namespace nibblewire::testing {

// Runs SkoolKit's tap2sna.py with python3 on a tape and returns the bytes of the snapshot it
// writes. The finder wants the script to be a regular file and python3 to run an empty program;
// the loader asks the finder itself. When the tool is missing or the load fails, the result is
// empty and log holds text to show.
std::optional<std::filesystem::path> SkoolkitTap2Sna() {
  const std::filesystem::path tap2sna =
      std::filesystem::path(NIBBLEWIRE_SOURCE_DIR) / ".." / "shared" / "tools" / "skoolkit" / "tap2sna.py";
  std::error_code error;
  if (!std::filesystem::is_regular_file(tap2sna, error)) return std::nullopt;
  int status = -1;
  Output("python3 -c pass", status);
  if (status != 0) return std::nullopt;
  return tap2sna.lexically_normal();
}

std::vector<std::uint8_t> SkoolkitLoad(const std::filesystem::path& tape, std::uint16_t stop_at, std::string& log,
                                       int timeout_seconds) {
  const std::optional<std::filesystem::path> tap2sna = SkoolkitTap2Sna();
  if (!tap2sna) {
    log = kNoSkoolkit;
    return {};
  }
  TempRoot out;
  const std::filesystem::path snapshot = out / "loaded.z80";
  // "0x", four digits and the terminator take 7 of the 8 bytes, even for 0xFFFF.
  char start[8];
  std::snprintf(start, sizeof start, "0x%04X", stop_at);
  const std::string command = "python3 '" + tap2sna->string() +
                              "' -c finish-tape=1 -c timeout=" + std::to_string(timeout_seconds) + " --start " + start +
                              " '" + tape.string() + "' '" + snapshot.string() + "'";
  int status = -1;
  log = Output(command, status);
  // Its progress counts run to thousands of characters on one line: keep the end.
  if (log.size() > 2000) log.erase(0, log.size() - 2000);
  std::ifstream in(snapshot, std::ios::binary);
  // An exit status of 0 is not enough: the output must also say that the program reached stop_at,
  // and this looks only at the 2000 characters kept above.
  if (status != 0 || !in || log.find("PC at start address") == std::string::npos) return {};
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace nibblewire::testing
