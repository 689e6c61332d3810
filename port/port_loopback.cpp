// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/port_loopback.h"

#include <chrono>
#include <thread>

namespace nibblewire {
namespace {

// Writes each value from 0 to 31 to the data register and works out from the status reads how the
// five wires behave. TestLoopback fills a table of levels, by line and then by value, with an
// unsteady flag per line, and passes each row to Judge, which compares it with the pattern of a
// good, stuck, crossed or joined wire. DescribeLine turns one judgement into text without touching
// the port. The line index 0 to 4 is at once the data bit, the row of kWires and the status bit
// less 3.
constexpr int kValues = 32;
constexpr int kReadsPerValue = 4;
// The lines settle in well under a microsecond; the pause also lets a slow
// port's bus write end before the first read.
constexpr auto kSettle = std::chrono::microseconds(100);

struct Wire {
  int data_pin, status_pin;
  const char* status_name;
};
// The order matters: row i must be data bit i and status bit 3 + i, since Judge and LineLevel use
// the same index.
constexpr Wire kWires[5] = {
    {2, 15, "Error"}, {3, 13, "Select"}, {4, 12, "Paper end"}, {5, 10, "Acknowledge"}, {6, 11, "Busy"}};

// The level of the line at status bit 3 + line, Busy's inversion undone.
bool LineLevel(std::uint8_t status, int line) {
  const bool bit = (status >> (3 + line) & 1) != 0;
  // With 16 written and pin 6 joined to 11, status bit 7 reads 0 and the level comes out true.
  return line == 4 ? !bit : bit;
}

bool Bit(int value, int line) { return (value >> line & 1) != 0; }

// levels[v]: the line's level after v was written.
template <typename Rule>
bool AllMatch(const std::array<bool, kValues>& levels, Rule rule) {
  for (int value = 0; value < kValues; ++value) {
    if (levels[value] != rule(value)) return false;
  }
  return true;
}

LoopbackLine Judge(int line, const std::array<bool, kValues>& levels, bool unsteady) {
  LoopbackLine judged{kWires[line].data_pin, kWires[line].status_pin};
  const auto own = [line](int value) { return Bit(value, line); };
  // Unsteadiness is tested first, because the levels of such a line come from one read of several
  // that disagreed.
  if (unsteady) {
    judged.verdict = LineVerdict::Unsteady;
  } else if (AllMatch(levels, own)) {
    judged.verdict = LineVerdict::Good;
  } else if (AllMatch(levels, [](int) { return true; })) {
    judged.verdict = LineVerdict::StuckHigh;
  } else if (AllMatch(levels, [](int) { return false; })) {
    judged.verdict = LineVerdict::StuckLow;
  } else {
    judged.verdict = LineVerdict::Wrong;
    for (int other = 0; other < 5; ++other) {
      if (other == line) continue;
      const auto theirs = [other](int value) { return Bit(value, other); };
      // Two driven lines joined: the stronger driver wins, or the low one.
      const auto either = [&](int value) { return own(value) || theirs(value); };
      const auto both = [&](int value) { return own(value) && theirs(value); };
      if (AllMatch(levels, theirs)) {
        judged.verdict = LineVerdict::Follows;
      } else if (AllMatch(levels, either) || AllMatch(levels, both)) {
        judged.verdict = LineVerdict::Shorted;
      } else {
        continue;
      }
      judged.other_data_pin = kWires[other].data_pin;
      // The first other line that fits is reported; if none does, the verdict stays Wrong and
      // other_data_pin stays 0.
      break;
    }
  }
  return judged;
}

std::string DataPin(int pin) { return "pin " + std::to_string(pin) + " (data bit " + std::to_string(pin - 2) + ")"; }

}  // namespace

LoopbackResult TestLoopback(Port& port) {
  std::array<std::array<bool, kValues>, 5> levels{};
  std::array<bool, 5> unsteady{};
  bool any_low = false;
  for (int value = 0; value < kValues; ++value) {
    port.WriteData(static_cast<std::uint8_t>(value));
    std::this_thread::sleep_for(kSettle);
    const std::uint8_t first = port.ReadStatus();
    for (int read = 1; read < kReadsPerValue; ++read) {
      const std::uint8_t again = port.ReadStatus();
      for (int line = 0; line < 5; ++line) {
        // One differing read marks the line for the whole test; later values never clear the flag.
        if (LineLevel(again, line) != LineLevel(first, line)) unsteady[line] = true;
      }
    }
    for (int line = 0; line < 5; ++line) {
      levels[line][value] = LineLevel(first, line);
      any_low = any_low || !levels[line][value];
    }
  }
  port.WriteData(0);
  LoopbackResult result;
  result.all_good = true;
  for (int line = 0; line < 5; ++line) {
    result.lines[line] = Judge(line, levels[line], unsteady[line]);
    result.all_good = result.all_good && result.lines[line].verdict == LineVerdict::Good;
  }
  // Busy's inversion is already undone, so five open lines that float high count as high here,
  // Busy among them.
  result.nothing_back = !any_low;
  return result;
}

std::string DescribeLine(const LoopbackLine& line) {
  // Starting at the first row keeps the pointer valid for a data pin that is in no row.
  const Wire* wire = &kWires[0];
  for (const Wire& each : kWires) {
    if (each.data_pin == line.data_pin) wire = &each;
  }
  std::string text = DataPin(line.data_pin) + " to pin " + std::to_string(line.status_pin) + " (" +
                     wire->status_name + "): ";
  switch (line.verdict) {
    case LineVerdict::Good:
      return text + "good";
    case LineVerdict::StuckHigh:
      return text + "stuck high: not joined (an open line floats high), or touching +5V";
    case LineVerdict::StuckLow:
      return text + "stuck low: touching 0V";
    case LineVerdict::Follows:
      return text + "follows " + DataPin(line.other_data_pin) + " instead: crossed";
    case LineVerdict::Shorted:
      return text + "follows " + DataPin(line.other_data_pin) + " as well: the two lines are joined";
    case LineVerdict::Unsteady:
      return text + "unsteady: a loose joint, or a line left floating";
    case LineVerdict::Wrong:
      return text + "does not follow its data bit";
  }
  return text;
}

}  // namespace nibblewire
