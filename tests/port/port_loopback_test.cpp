// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the PC's cable test with a loopback plug (nibblewire --check
// --loopback) on simulated ports: a good plug passes every line; an open
// line, a line touching 0V, two crossed lines, two joined lines and a
// floating one are each named; no plug at all is told apart; and the data
// register is left at 0.
#include "port/port_loopback.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace nibblewire {
namespace {

// A printer port with a plug on it: the level of each status line (bit 3 + i)
// as a function of the data register, Busy (bit 7) inverted by the port, and
// status bits 0-2 reading 1 as on many ports.
class PluggedPort final : public Port {
 public:
  using Wiring = std::function<bool(int line, std::uint8_t data, int read)>;
  explicit PluggedPort(Wiring wiring) : wiring_(std::move(wiring)) {}
  void WriteData(std::uint8_t value) override { data_ = value; }
  std::uint8_t ReadStatus() override {
    std::uint8_t status = 0x07;
    for (int line = 0; line < 5; ++line) {
      const bool level = wiring_(line, data_, reads_);
      if (level != (line == 4)) status |= static_cast<std::uint8_t>(1 << (3 + line));
    }
    ++reads_;
    return status;
  }
  std::uint8_t data() const { return data_; }

 private:
  Wiring wiring_;
  std::uint8_t data_ = 0xFF;
  int reads_ = 0;
};

bool Bit(std::uint8_t data, int line) { return (data >> line & 1) != 0; }

TEST(Loopback, NamesEachFaultyLine) {
  struct Case {
    const char* name;
    PluggedPort::Wiring wiring;
    std::array<std::string, 5> lines;  // the verdict after "pin P (...) to pin S (...): "
  };
  const std::string good = "good";
  const Case cases[] = {
      {"a good plug", [](int line, std::uint8_t data, int) { return Bit(data, line); },
       {good, good, good, good, good}},
      {"pin 12 not joined: the input floats high",
       [](int line, std::uint8_t data, int) { return line == 2 || Bit(data, line); },
       {good, good, "stuck high: not joined (an open line floats high), or touching +5V", good, good}},
      {"pin 11 touching 0V", [](int line, std::uint8_t data, int) { return line != 4 && Bit(data, line); },
       {good, good, good, good, "stuck low: touching 0V"}},
      {"pins 3 and 4 crossed at the plug",
       [](int line, std::uint8_t data, int) { return Bit(data, line == 1 ? 2 : line == 2 ? 1 : line); },
       {good, "follows pin 4 (data bit 2) instead: crossed", "follows pin 3 (data bit 1) instead: crossed", good,
        good}},
      {"pins 5 and 6 joined: the low driver wins",
       [](int line, std::uint8_t data, int) {
         return line >= 3 ? Bit(data, 3) && Bit(data, 4) : Bit(data, line);
       },
       {good, good, good, "follows pin 6 (data bit 4) as well: the two lines are joined",
        "follows pin 5 (data bit 3) as well: the two lines are joined"}},
      {"pin 15 loose", [](int line, std::uint8_t data, int read) { return line == 0 ? read % 3 == 0 : Bit(data, line); },
       {"unsteady: a loose joint, or a line left floating", good, good, good, good}},
  };
  const char* wires[5] = {"pin 2 (data bit 0) to pin 15 (Error): ", "pin 3 (data bit 1) to pin 13 (Select): ",
                          "pin 4 (data bit 2) to pin 12 (Paper end): ", "pin 5 (data bit 3) to pin 10 (Acknowledge): ",
                          "pin 6 (data bit 4) to pin 11 (Busy): "};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluggedPort port(c.wiring);
    const LoopbackResult result = TestLoopback(port);
    bool all_good = true;
    for (int line = 0; line < 5; ++line) {
      EXPECT_EQ(DescribeLine(result.lines[line]), wires[line] + c.lines[line]);
      all_good = all_good && c.lines[line] == good;
    }
    EXPECT_EQ(result.all_good, all_good);
    EXPECT_FALSE(result.nothing_back);
    EXPECT_EQ(port.data(), 0) << "the data register is left at 0";
  }
}

TEST(Loopback, NoPlugIsToldApartFromABadLine) {
  PluggedPort open_port([](int, std::uint8_t, int) { return true; });  // every input floating high
  const LoopbackResult result = TestLoopback(open_port);
  EXPECT_FALSE(result.all_good);
  EXPECT_TRUE(result.nothing_back);
  for (const LoopbackLine& line : result.lines) EXPECT_EQ(line.verdict, LineVerdict::StuckHigh);
}

}  // namespace
}  // namespace nibblewire
