// A 48K Spectrum on the z80ex CPU emulator, enough to run a delivered
// snapshot: the screen block is put at 16384 as LOAD "" SCREEN$ would, the
// CPU starts at 16384 as RANDOMIZE USR does, and a trap at 0x0556 plays the
// ROM's LD-BYTES with the last block: it loads only when the flag in A, the
// carry (load, not verify), the length in DE and the block's checksum are
// right, and it leaves with interrupts enabled, as the ROM does.
#pragma once
#include <z80ex/z80ex.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

namespace nibblewire::testing {

struct RestartOutcome {
  bool reached = false;  // the CPU arrived at the program counter looked for
  int loads = 0;         // LD-BYTES calls that loaded the block
  std::uint16_t af = 0, bc = 0, de = 0, hl = 0, af_ = 0, bc_ = 0, de_ = 0, hl_ = 0;
  std::uint16_t ix = 0, iy = 0, sp = 0, i = 0, im = 0, iff1 = 0, iff2 = 0;
  int border = -1;  // the last byte written to port 0xFE
  std::vector<std::uint8_t> ram;  // 0x4000..0xFFFF
};

class EmulatedSpectrum {
 public:
  EmulatedSpectrum() {
    cpu_ = z80ex_create(ReadMemory, this, WriteMemory, this, ReadPort, this, WritePort, this, InterruptVector, this);
  }
  ~EmulatedSpectrum() { z80ex_destroy(cpu_); }
  EmulatedSpectrum(const EmulatedSpectrum&) = delete;
  EmulatedSpectrum& operator=(const EmulatedSpectrum&) = delete;

  // blocks: the five delivered blocks, each from its flag to its checksum.
  RestartOutcome Restart(const std::vector<std::vector<std::uint8_t>>& blocks, std::uint16_t resume_pc) {
    RestartOutcome outcome;
    memory_.fill(0);
    std::fill(memory_.begin() + 0x5B00, memory_.end(), 0xCC);  // what BASIC left
    const std::vector<std::uint8_t>& screen = blocks.at(3);
    std::copy(screen.begin() + 1, screen.end() - 1, memory_.begin() + 0x4000);
    last_block_ = &blocks.at(4);
    z80ex_reset(cpu_);
    z80ex_set_reg(cpu_, regSP, 0xFF4A);
    z80ex_set_reg(cpu_, regPC, 0x4000);
    for (int step = 0; step < 100000; ++step) {
      if (z80ex_last_op_type(cpu_) == 0) {
        const Z80EX_WORD pc = z80ex_get_reg(cpu_, regPC);
        if (pc == 0x0556) {
          outcome.loads += LoadBytes();
          continue;
        }
        if (pc == resume_pc && outcome.loads > 0) {
          outcome.reached = true;
          break;
        }
      }
      z80ex_step(cpu_);
    }
    const auto reg = [&](Z80_REG_T r) { return static_cast<std::uint16_t>(z80ex_get_reg(cpu_, r)); };
    outcome.af = reg(regAF), outcome.bc = reg(regBC), outcome.de = reg(regDE), outcome.hl = reg(regHL);
    outcome.af_ = reg(regAF_), outcome.bc_ = reg(regBC_), outcome.de_ = reg(regDE_), outcome.hl_ = reg(regHL_);
    outcome.ix = reg(regIX), outcome.iy = reg(regIY), outcome.sp = reg(regSP), outcome.i = reg(regI);
    outcome.im = reg(regIM), outcome.iff1 = reg(regIFF1), outcome.iff2 = reg(regIFF2);
    outcome.border = border_;
    outcome.ram.assign(memory_.begin() + 0x4000, memory_.end());
    return outcome;
  }

 private:
  // LD-BYTES: A the flag expected, carry set to load, IX the address, DE the
  // length; returns through the address on the stack with carry set when the
  // block loaded.
  int LoadBytes() {
    const Z80EX_WORD af = z80ex_get_reg(cpu_, regAF);
    const Z80EX_WORD ix = z80ex_get_reg(cpu_, regIX);
    const Z80EX_WORD de = z80ex_get_reg(cpu_, regDE);
    const Z80EX_WORD sp = z80ex_get_reg(cpu_, regSP);
    const std::vector<std::uint8_t>& block = *last_block_;
    const bool ok = (af & 1) != 0 && block.size() == de + 2u && block[0] == (af >> 8) &&
                    std::accumulate(block.begin(), block.end(), 0, [](int x, std::uint8_t b) { return x ^ b; }) == 0 &&
                    ix + de <= 0x10000;
    if (ok) {
      std::copy(block.begin() + 1, block.end() - 1, memory_.begin() + ix);
      z80ex_set_reg(cpu_, regIX, static_cast<Z80EX_WORD>(ix + de));
      z80ex_set_reg(cpu_, regDE, 0);
    }
    z80ex_set_reg(cpu_, regAF, static_cast<Z80EX_WORD>(ok ? (af | 1) : (af & ~1)));
    z80ex_set_reg(cpu_, regIFF1, 1);  // SA/LD-RET ends with EI
    z80ex_set_reg(cpu_, regIFF2, 1);
    z80ex_set_reg(cpu_, regPC, static_cast<Z80EX_WORD>(memory_[sp] | memory_[static_cast<Z80EX_WORD>(sp + 1)] << 8));
    z80ex_set_reg(cpu_, regSP, static_cast<Z80EX_WORD>(sp + 2));
    return ok ? 1 : 0;
  }

  static Z80EX_BYTE ReadMemory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* self) {
    return static_cast<EmulatedSpectrum*>(self)->memory_[address];
  }
  static void WriteMemory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* self) {
    if (address >= 0x4000) static_cast<EmulatedSpectrum*>(self)->memory_[address] = value;  // the ROM stays
  }
  static Z80EX_BYTE ReadPort(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
  static void WritePort(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* self) {
    if ((port & 1) == 0) static_cast<EmulatedSpectrum*>(self)->border_ = value;  // the ULA
  }
  static Z80EX_BYTE InterruptVector(Z80EX_CONTEXT*, void*) { return 0xFF; }

  Z80EX_CONTEXT* cpu_;
  std::array<std::uint8_t, 0x10000> memory_{};
  const std::vector<std::uint8_t>* last_block_ = nullptr;
  int border_ = -1;
};

}  // namespace nibblewire::testing
