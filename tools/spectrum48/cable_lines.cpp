// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/spectrum48/cable_lines.h"

namespace nibblewire::spectrum48 {

CableLines::CableLines(const std::filesystem::path& cable) : cable_(cable, CableFile::Missing::Fail) {
  cable_.AttachSpectrum();
}

void CableLines::Write(std::uint8_t latched) {
  const std::uint8_t status = StatusFor(latched);
  // An OUT that leaves the status as it was neither stores nor wakes.
  if (cable_.Load(kCableStatusByte) == status) return;
  // Stored before the wake, so that the woken server finds the new status.
  cable_.Store(kCableStatusByte, status);
  cable_.WakeSleepingServer();
}

}  // namespace nibblewire::spectrum48
