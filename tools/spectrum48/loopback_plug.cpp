// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/spectrum48/loopback_plug.h"

#include <utility>

namespace nibblewire::spectrum48 {

// Starts as a sound plug, where each bit reads its own written line; level matters only once a
// joint is broken.
LoopbackPlug::LoopbackPlug() {
  for (int bit = 0; bit < static_cast<int>(joints_.size()); ++bit) joints_[bit] = {bit, false};
}

void LoopbackPlug::Break(int bit, bool level) { joints_.at(bit) = {kBroken, level}; }

// After Cross(0, 1) a latched 0x01 reads as 0x02. Crossing the same two bits again undoes it.
void LoopbackPlug::Cross(int a, int b) { std::swap(joints_.at(a).from, joints_.at(b).from); }

std::uint8_t LoopbackPlug::Read() {
  std::uint8_t lines = 0;
  for (int bit = 0; bit < static_cast<int>(joints_.size()); ++bit) {
    const Joint& joint = joints_[bit];
    const bool level = joint.from == kBroken ? joint.level : ((latched_ >> joint.from) & 1) != 0;
    if (level) lines |= static_cast<std::uint8_t>(1 << bit);
  }
  return lines;
}

}  // namespace nibblewire::spectrum48
