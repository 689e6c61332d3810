// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/internal_cycles.h"

namespace nibblewire::spectrum48 {

// Picks one register from the values an instruction left, so the snapshot itself can serve as the
// callable that the cycle templates query; Iy comes from the default branch.
std::uint16_t RegistersAfter::operator()(RegisterName reg) const {
  switch (reg) {
    case RegisterName::Pc:
      return pc;
    case RegisterName::Af:
      return af;
    case RegisterName::Bc:
      return bc;
    case RegisterName::De:
      return de;
    case RegisterName::Hl:
      return hl;
    case RegisterName::Sp:
      return sp;
    case RegisterName::Ix:
      return ix;
    default:
      return iy;
  }
}

}  // namespace nibblewire::spectrum48
