// SPDX-License-Identifier: GPL-3.0-or-later
// The client's TEST with a loopback plug on the cable's PC end in place of
// the PC (the emulated interface's LoopbackPlug): every value written comes
// back and each line is ok; a plug with a broken joint, or two crossed, has
// the line named by its pins with what it read, and the test ends with
// report J.
#include <gtest/gtest.h>

#include <functional>

#include "tests/spectrum_client/client_session.h"

namespace nibblewire::testing {
namespace {

class ClientLoopback : public OnEachRom {};

TEST_P(ClientLoopback, NamesEachLineThatDoesNotComeBack) {
  struct Case {
    const char* name;
    std::function<void(emulated::LoopbackPlug&)> fault;
    std::vector<std::string> lines;  // what the screen shows for each line
    std::uint8_t report;
  };
  const Case cases[] = {
      {"a sound plug", [](emulated::LoopbackPlug&) {},
       {"pins 2-15 (D0): ok", "pins 3-13 (D1): ok", "pins 4-12 (D2): ok", "pins 5-10 (D3): ok", "pins 6-11 (D4): ok"},
       kReportOk},
      {"4-12 open, reading 1", [](emulated::LoopbackPlug& plug) { plug.Break(2, true); },
       {"pins 3-13 (D1): ok", "pins 4-12 (D2): always 1", "pins 5-10 (D3): ok"}, kReportDevice},
      {"the strobe's joint open, reading 0", [](emulated::LoopbackPlug& plug) { plug.Break(4, false); },
       {"pins 5-10 (D3): ok", "pins 6-11 (D4): always 0"}, kReportDevice},
      {"2-15 and 5-10 crossed", [](emulated::LoopbackPlug& plug) { plug.Cross(0, 3); },
       {"pins 2-15 (D0): as pins 5-10", "pins 3-13 (D1): ok", "pins 5-10 (D3): as pins 2-15"}, kReportDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientSession session(rom_path());
    emulated::LoopbackPlug plug;
    c.fault(plug);
    session.StartWith(plug);
    EXPECT_EQ(session.Request("TEST"), c.report);
    const std::string screen = session.Screen();
    EXPECT_NE(screen.find("Loopback plug test"), std::string::npos) << screen;
    for (const std::string& line : c.lines) EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
  }
}

INSTANTIATE_TEST_SUITE_P(Roms, ClientLoopback, kEachRom, RomTestName);

}  // namespace
}  // namespace nibblewire::testing
