// SPDX-License-Identifier: GPL-3.0-or-later
// A session script on the emulated 48K: a typed line refused by each ROM is
// reported, as are a step and a key that do not exist.
#include "tools/spectrum48/session_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "tests/machine/booted_spectrum.h"
#include "tests/support/spectrum_roms.h"

namespace nibblewire::testing {
namespace {

// Each ROM refuses a line its own way (the 48K keeps it with a flashing ?).
class ScriptSession : public OnEachRom {};

TEST_P(ScriptSession, ALineTheRomRefusesIsReported) {
  const auto spectrum = BootedSpectrum(rom_path());
  std::ostringstream out;
  spectrum48::Session session(*spectrum, std::chrono::seconds(10), spectrum48::Border::Left, out);
  EXPECT_NO_THROW(session.Run("line 10 PRINT \"ok\""));
  try {
    session.Run("line PRINT \"unclosed");
    FAIL() << "the refused line passed";
  } catch (const spectrum48::SessionError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("did not take the line"));
  }
  EXPECT_THROW(session.Run("wiggle"), spectrum48::SessionError);
  EXPECT_THROW(session.Run("key CAPS+NOSUCH"), spectrum48::SessionError);
}

INSTANTIATE_TEST_SUITE_P(Roms, ScriptSession, kEachRom, RomTestName);

}  // namespace
}  // namespace nibblewire::testing
