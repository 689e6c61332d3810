/*
 * Opens a cable file that must exist and stores the idle status, 0x80.
 */
#include "tools/spectrum48/interface_lines.h"

namespace nibblewire::spectrum48 {

CableLines::CableLines(const std::filesystem::path& cable) : cable_(cable, CableFile::Missing::Fail) {
  cable_.Store(kCableStatusByte, StatusFor(0));
}

}  // namespace nibblewire::spectrum48
