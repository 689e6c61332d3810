// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/spectrum48.h"

#include "machine/internal_cycles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace nibblewire::spectrum48 {
namespace {

// The interface's decode: A7 low, A0 and A2-A6 high.
constexpr bool IsInterfacePort(std::uint16_t port) { return (port & 0xFD) == 0x7D; }
static_assert(IsInterfacePort(0x007F) && IsInterfacePort(0xFF7D) && !IsInterfacePort(0x00FF) &&
              !IsInterfacePort(0x001F) && !IsInterfacePort(0x00FE) && !IsInterfacePort(0x00E7));
constexpr bool IsUlaPort(std::uint16_t port) { return (port & 0x01) == 0; }
constexpr bool IsContended(std::uint16_t address) { return address >= 0x4000 && address < 0x8000; }
// Contended memory and the last bytes before it, whose accesses can place a
// contended one after them.
constexpr bool NearContendedMemory(std::uint16_t address) {
  return static_cast<std::uint16_t>(address - 0x3FF0) < 0x4010;
}
static_assert(!NearContendedMemory(0x3FEF) && NearContendedMemory(0x3FF0) && NearContendedMemory(0x7FFF) &&
              !NearContendedMemory(0x8000) && !NearContendedMemory(0xFFFF) && !NearContendedMemory(0x0000));

// The ULA holds the CPU off screen memory while it fetches the display: from
// T-state 14,335 of the frame, for the first 128 T of each of the 192 lines
// of 224 T, by 6,5,4,3,2,1,0,0 according to the T-state within each eight.
constexpr int kFirstContendedTState = 14335;
constexpr int kLineTStates = 224;
constexpr int ContentionDelay(int frame_tstate) {
  constexpr int kPattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
  if (frame_tstate < kFirstContendedTState) return 0;
  const int since = frame_tstate - kFirstContendedTState;
  if (since / kLineTStates >= 192 || since % kLineTStates >= 128) return 0;
  return kPattern[since % kLineTStates % 8];
}
// Whether a z80ex step (or interrupt) that starts at this T-state of the
// frame can reach a T-state that waits: none of them runs for more than 23 T
// before its last access, and none waits before the display's first line.
constexpr int kLastContendedTState = kFirstContendedTState + 191 * kLineTStates + 127;
constexpr int kLongestStep = 64;
constexpr bool StepMayWait(int frame_tstate) {
  return frame_tstate > kFirstContendedTState - kLongestStep && frame_tstate <= kLastContendedTState;
}
static_assert(ContentionDelay(kLastContendedTState - 2) == 1 && ContentionDelay(kLastContendedTState + 1) == 0);
static_assert(ContentionDelay(14334) == 0 && ContentionDelay(14335) == 6 && ContentionDelay(14341) == 0 &&
              ContentionDelay(14335 + 128) == 0 && ContentionDelay(14335 + 224) == 6 &&
              ContentionDelay(14335 + 192 * 224) == 0);

// ContentionDelay precomputed for each T-state of the frame that can wait:
// the run ahead looks one up for each turn of a loop.
const auto kContentionDelays = [] {
  std::array<std::uint8_t, kLastContendedTState + 1> delays{};
  for (int t = 0; t <= kLastContendedTState; ++t)
    delays[static_cast<std::size_t>(t)] = static_cast<std::uint8_t>(ContentionDelay(t));
  return delays;
}();
inline int Delay(int frame_tstate) {
  return static_cast<unsigned>(frame_tstate) <= kLastContendedTState
             ? kContentionDelays[static_cast<std::size_t>(frame_tstate)]
             : 0;
}

// The accesses of one I/O cycle that the ULA may delay, and what they wait.
struct PortWait {
  int accesses;
  int delay;
};

// I/O: a contended high byte makes each of the cycle's four T-states wait on
// the ULA (C:1 x4, or C:1 C:3 for a ULA port); an uncontended high byte with
// A0 low waits once after the first T-state (N:1 C:3).
inline PortWait PortContention(std::uint16_t port, int start) {
  const bool high_contended = IsContended(port);
  int points[4];
  int count = 0;
  if (high_contended && IsUlaPort(port)) {
    points[count++] = start;
    points[count++] = start + 1;
  } else if (high_contended) {
    for (int i = 0; i < 4; ++i) points[count++] = start + i;
  } else if (IsUlaPort(port)) {
    points[count++] = start + 1;
  }
  PortWait wait{count, 0};
  for (int i = 0; i < count; ++i) wait.delay += Delay(points[i] + wait.delay);
  return wait;
}

// The head of SA/LD-RET, where the tape trap leaves: PUSH AF; LD A,(BORDCR);
// AND $38; RRCA x3; OUT ($FE),A. LD-BYTES itself is trapped by its address
// alone: programs call it at 0x0556 in every 48K ROM, and ROMs differ in the
// order of its first instructions (DI first in OpenSE BASIC, after INC D;
// EX AF,AF'; DEC D in the Sinclair ROM).
constexpr std::uint8_t kSaLdReturnCode[] = {0xF5, 0x3A, 0x48, 0x5C, 0xE6, 0x38, 0x0F, 0x0F, 0x0F, 0xD3, 0xFE};
// WAIT-KEY1: CALL INPUT-AD.
constexpr std::uint8_t kWaitKeyCode[] = {0xCD, 0xE6, 0x15};
// LD A,(HL); CP $0D; JR Z,+4; CP $20; JR C,-9: HL pointing at LAST_K.
constexpr std::uint8_t kLastKeyCode[] = {0x7E, 0xFE, 0x0D, 0x28, 0x04, 0xFE, 0x20, 0x38, 0xF7};

bool RomHolds(std::span<const std::uint8_t> rom, std::uint16_t address, std::span<const std::uint8_t> code) {
  return std::equal(code.begin(), code.end(), rom.begin() + address);
}

Spectrum48& Machine(void* self) { return *static_cast<Spectrum48*>(self); }

std::uint8_t ParityFlag(std::uint8_t value) {
  int bits = 0;
  for (int i = 0; i < 8; ++i) bits += value >> i & 1;
  return (bits & 1) ? 0x00 : 0x04;
}

// F after XOR with this result: S, Z, the undocumented bits 5 and 3, P/V parity.
std::uint8_t XorFlags(std::uint8_t result) {
  return static_cast<std::uint8_t>((result & 0xA8) | (result == 0 ? 0x40 : 0) | ParityFlag(result));
}

// F after CP 1 with A = value: the ROM's last test of the parity byte.
std::uint8_t CompareOneFlags(std::uint8_t value) {
  const auto result = static_cast<std::uint8_t>(value - 1);
  std::uint8_t flags = 0x02;                        // N
  flags |= result & 0x80;                           // S
  if (result == 0) flags |= 0x40;                   // Z
  if ((value & 0x0F) == 0) flags |= 0x10;           // H: borrow from bit 4
  if (value == 0x80) flags |= 0x04;                 // P/V: overflow
  if (value == 0) flags |= 0x01;                    // C: borrow
  return flags;
}

}  // namespace

std::vector<std::uint8_t> ReadRom(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the ROM " + path.string() + ": " + std::strerror(errno));
  std::vector<std::uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (rom.size() != kRomSize) {
    throw std::runtime_error("the ROM " + path.string() + " holds " + std::to_string(rom.size()) +
                             " bytes, not the 16384 of a 48K ROM");
  }
  return rom;
}

Spectrum48::Spectrum48(std::span<const std::uint8_t> rom) {
  if (rom.size() != kRomSize) throw std::invalid_argument("a 48K ROM is 16384 bytes");
  std::copy(rom.begin(), rom.end(), memory_.begin());
  rom_has_tape_exit_ = RomHolds(rom, kSaLdReturn, kSaLdReturnCode);
  if (RomHolds(rom, kWaitKeyLoop, kWaitKeyCode)) key_wait_loops_[0] = kWaitKeyLoop;
  if (RomHolds(rom, kLastKeyLoop, kLastKeyCode)) key_wait_loops_[1] = kLastKeyLoop;
  cpu_ = z80ex_create(ReadMemory, this, WriteMemory, this, ReadPort, this, WritePort, this, InterruptBus, this);
  z80ex_reset(cpu_);
}

Spectrum48::~Spectrum48() { z80ex_destroy(cpu_); }

// Only accesses to 0x4000-0x7FFF wait, and only in a step that starts near
// the display lines, so the others skip the T-state work and stay small,
// with the timed path out of line. An access z80ex reports at the T-state of
// the one before it reads the next address (the bytes of an operand), so
// an access outside 0x3FF0-0x7FFF never places a contended one: it only
// ends the run of same-T-state accesses.
Z80EX_BYTE Spectrum48::ReadMemory(Z80EX_CONTEXT*, Z80EX_WORD address, int m1, void* self) {
  Spectrum48& machine = Machine(self);
  if (!NearContendedMemory(address)) {
    machine.last_reported_tstate_ = -1;
    return machine.memory_[address];
  }
  if (StepMayWait(machine.frame_tstate_)) return machine.TimedRead(address, m1 != 0);
  if (IsContended(address)) {
    ++machine.counters_.contended_accesses;
    if (m1) machine.fetching_contended_ = true;
  }
  return machine.memory_[address];
}

void Spectrum48::WriteMemory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* self) {
  Spectrum48& machine = Machine(self);
  if (!NearContendedMemory(address)) {
    machine.last_reported_tstate_ = -1;
    if (address >= kRomSize) machine.memory_[address] = value;
    return;
  }
  if (StepMayWait(machine.frame_tstate_)) return machine.TimedWrite(address, value);
  if (IsContended(address)) ++machine.counters_.contended_accesses;
  if (address >= kRomSize) machine.memory_[address] = value;
}

std::uint8_t Spectrum48::TimedRead(std::uint16_t address, bool m1) {
  const int at = AccessTState(m1);
  if (IsContended(address)) {
    NoteContention(at);
    if (m1) fetching_contended_ = true;
  }
  return memory_[address];
}

void Spectrum48::TimedWrite(std::uint16_t address, std::uint8_t value) {
  const int at = AccessTState(false);
  if (IsContended(address)) NoteContention(at);
  if (address >= kRomSize) memory_[address] = value;
}

// z80ex gives both bytes of a 16-bit operand the T-state of the first; each
// read after it at the same T-state comes one 3-T cycle later.
int Spectrum48::AccessTState(bool m1) {
  const int reported = z80ex_op_tstate(cpu_);
  const int at = (!m1 && reported == last_reported_tstate_) ? last_placed_tstate_ + 3 : reported;
  last_reported_tstate_ = reported;
  last_placed_tstate_ = at;
  return at;
}

Z80EX_BYTE Spectrum48::ReadPort(Z80EX_CONTEXT*, Z80EX_WORD port, void* self) {
  Spectrum48& machine = Machine(self);
  const int access = z80ex_op_tstate(machine.cpu_);
  const int wait = machine.NotePortContention(port);
  if (IsUlaPort(port)) {
    const std::uint8_t keys = machine.keys_.Read(static_cast<std::uint8_t>(port >> 8));
    if (machine.signal_ == nullptr) return static_cast<Z80EX_BYTE>(0xA0 | (machine.ula_out_ & 0x10) << 2 | keys);
    const int sample = z80ex_op_tstate(machine.cpu_);
    const std::uint8_t value = static_cast<std::uint8_t>(
        0xA0 | (machine.signal_->EarAt(machine.counters_.tstates + sample) ? 0x40 : 0) | keys);
    if (machine.run_ahead_) machine.NoteLoopRead(port, access, sample - wait, value);
    return value;
  }
  if (IsInterfacePort(port) && machine.interface_ != nullptr) {
    ++machine.counters_.interface_reads;
    return machine.interface_->Read() & kLineMask;
  }
  return 0xFF;
}

// An IN A,(n) reading the tape may be a loop's (edge_loop.h): the first read
// there is watched for a turn to learn, and the turn being learnt notes its
// own.
void Spectrum48::NoteLoopRead(std::uint16_t port, int access, int sample, std::uint8_t value) {
  const auto at = static_cast<std::uint16_t>(z80ex_get_reg(cpu_, regPC) - 2);
  if (learning_) {
    if (at == loop_.head()) {
      loop_.NoteIn(access, sample, port);
      loop_in_value_ = value;
    }
    return;
  }
  if (at != watch_pc_ && at != refused_pc_ && memory_[at] == 0xDB) {
    loop_.Forget();
    watch_pc_ = at;
  }
}

void Spectrum48::WritePort(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* self) {
  Spectrum48& machine = Machine(self);
  machine.NotePortContention(port);
  if (IsUlaPort(port)) {
    machine.ula_out_ = value;
    machine.border_ = value & 0x07;
  } else if (IsInterfacePort(port) && machine.interface_ != nullptr) {
    ++machine.counters_.interface_writes;
    machine.interface_->Write(value & kLineMask);
  }
  // A 128K decodes A15 and A1 low as its paging port; bank 0 with the normal
  // screen is what a 48K holds, so only other pages count.
  if ((port & 0x8002) == 0 && (value & 0x0F) != 0) ++machine.counters_.paging_writes;
}

Z80EX_BYTE Spectrum48::InterruptBus(Z80EX_CONTEXT*, void*) { return 0xFF; }

void Spectrum48::NoteContention(int op_tstate) {
  const int delay = Delay(frame_tstate_ + op_tstate);
  ++counters_.contended_accesses;
  counters_.contention_tstates += static_cast<std::uint64_t>(delay);
  if (contention_ == Contention::Applied && delay > 0) {
    z80ex_w_states(cpu_, static_cast<unsigned>(delay));
    applied_delays_ += delay;
  }
}

int Spectrum48::NotePortContention(std::uint16_t port) {
  const PortWait wait = PortContention(port, frame_tstate_ + z80ex_op_tstate(cpu_));
  counters_.contended_accesses += static_cast<std::uint64_t>(wait.accesses);
  counters_.contention_tstates += static_cast<std::uint64_t>(wait.delay);
  if (contention_ != Contention::Applied || wait.delay == 0) return 0;
  z80ex_w_states(cpu_, static_cast<unsigned>(wait.delay));
  applied_delays_ += wait.delay;
  return wait.delay;
}

void Spectrum48::Advance(int tstates) {
  counters_.tstates += static_cast<std::uint64_t>(tstates);
  frame_tstate_ += tstates;
  if (frame_tstate_ >= kFrameTStates) {
    frame_tstate_ -= kFrameTStates;
    ++counters_.frames;
    interrupt_taken_ = false;
    constexpr int kIdleTurns = 16;
    constexpr int kLastTurnWindow = 8000;
    idle_frame_ = wait_loop_turns_ >= kIdleTurns && last_turn_tstate_ >= kFrameTStates - kLastTurnWindow;
    wait_loop_turns_ = 0;
    last_turn_tstate_ = 0;
    refused_pc_ = -1;
  }
}

// Inlined into RunFrame, whose loop runs every instruction of a frame.
[[gnu::always_inline]] inline int Spectrum48::Step(bool may_run_ahead) {
  if (!interrupt_taken_ && frame_tstate_ < kInterruptTStates) {
    const int tstates = z80ex_int(cpu_);
    if (tstates > 0) {
      interrupt_taken_ = true;
      if (learning_) StopLearning();
      Advance(tstates);
      return tstates;
    }
  }
  std::uint16_t pc = z80ex_get_reg(cpu_, regPC);
  if (pc == watch_pc_) [[unlikely]] {
    WatchLoop(pc, may_run_ahead);
  }
  if (pc < kRomSize) {
    if (pc == kLdBytes && rom_has_tape_exit_) {
      if (learning_) StopLearning();
      if (signal_ != nullptr) {
        if (const auto block = signal_->TakeRomBlock(counters_.tstates)) LoadAtOnce(*block);
      } else if (!tape_.Empty()) {
        LoadAtOnce(tape_.Play());
      }
      pc = z80ex_get_reg(cpu_, regPC);
    }
    if (pc == key_wait_loops_[0] || pc == key_wait_loops_[1]) {
      if (learning_) StopLearning();
      ++wait_loop_turns_;
      last_turn_tstate_ = frame_tstate_;
    }
  }
  const int start = frame_tstate_;
  applied_delays_ = 0;
  int total = 0;
  do {
    fetching_contended_ = false;
    last_reported_tstate_ = -1;
    const int tstates = z80ex_step(cpu_);
    if (fetching_contended_) counters_.contended_code_tstates += static_cast<std::uint64_t>(tstates);
    Advance(tstates);
    total += tstates;
  } while (z80ex_last_op_type(cpu_) != 0);
  if (learning_) [[unlikely]] {
    if (!loop_.Note(pc, memory_, total - applied_delays_, z80ex_get_reg(cpu_, regPC))) StopLearning();
  }
  switch (KindOfInternalCycles(memory_, pc)) {
    case InternalCyclesKind::None:
      return total;
    case InternalCyclesKind::AfterPc:
      // pc+1 and pc+2 outside 0x4000-0x7FFF: pc below 0x3FFE or above 0x7FFF.
      if (static_cast<std::uint16_t>(pc - 0x3FFE) >= 0x4002) return total;
      break;
    case InternalCyclesKind::OnHl:
      if (!IsContended(z80ex_get_reg(cpu_, regHL))) return total;
      break;
    case InternalCyclesKind::Other:
      break;
  }
  return total + ContendInternalCycles(pc, start);
}

// The instruction's internal cycles on a contended address (internal_cycles.h),
// placed after the wait states its accesses already had.
int Spectrum48::ContendInternalCycles(std::uint16_t pc, int start) {
  const auto after = [this](RegisterName reg) -> std::uint16_t {
    constexpr Z80_REG_T kRegisters[] = {regPC, regAF, regBC, regDE, regHL, regSP, regIX, regIY};
    return z80ex_get_reg(cpu_, kRegisters[static_cast<int>(reg)]);
  };
  int extra = 0;
  for (const InternalCycles& cycles : InternalCyclesOf(memory_, pc, after)) {
    if (!IsContended(cycles.address)) continue;
    for (int cycle = 0; cycle < cycles.count; ++cycle) {
      ++counters_.contended_accesses;
      extra += Delay(start + cycles.at + applied_delays_ + cycle + extra);
    }
  }
  counters_.contention_tstates += static_cast<std::uint64_t>(extra);
  if (contention_ != Contention::Applied || extra == 0) return 0;
  Advance(extra);
  return extra;
}

int Spectrum48::Step() { return Step(false); }

void Spectrum48::RunFrame() {
  const std::uint64_t frame = counters_.frames;
  while (counters_.frames == frame) Step(true);
}

void Spectrum48::SetRunAhead(bool on) {
  run_ahead_ = on;
  if (!on) {
    StopLearning();
    refused_pc_ = -1;
  }
}

LoopRegisters Spectrum48::LoopState() const {
  const std::uint16_t af = z80ex_get_reg(cpu_, regAF), bc = z80ex_get_reg(cpu_, regBC), de = z80ex_get_reg(cpu_, regDE),
                      hl = z80ex_get_reg(cpu_, regHL);
  const auto high = [](std::uint16_t pair) { return static_cast<std::uint8_t>(pair >> 8); };
  const auto low = [](std::uint16_t pair) { return static_cast<std::uint8_t>(pair); };
  return {high(af), low(af), high(bc), low(bc), high(de), low(de), high(hl), low(hl)};
}

void Spectrum48::SetLoopState(const LoopRegisters& r) {
  const auto pair = [](std::uint8_t high, std::uint8_t low) { return static_cast<Z80EX_WORD>(high << 8 | low); };
  z80ex_set_reg(cpu_, regAF, pair(r.a, r.f));
  z80ex_set_reg(cpu_, regBC, pair(r.b, r.c));
  z80ex_set_reg(cpu_, regDE, pair(r.d, r.e));
  z80ex_set_reg(cpu_, regHL, pair(r.h, r.l));
}

// PC at the watched IN: a turn learnt there runs ahead; the turn being
// learnt ends, learnt or refused; else one begins.
void Spectrum48::WatchLoop(std::uint16_t pc, bool may_run_ahead) {
  if (learning_) {
    learning_ = false;
    if (!loop_.End(LoopState(), loop_in_value_)) return StopLearning();
  }
  if (loop_.Learnt()) {
    if (may_run_ahead && signal_ != nullptr) RunAhead();
    return;
  }
  loop_.Begin(pc, LoopState());
  learning_ = true;
}

// The loop at this IN is not run ahead until the next frame.
void Spectrum48::StopLearning() {
  if (watch_pc_ >= 0) refused_pc_ = watch_pc_;
  learning_ = false;
  watch_pc_ = -1;
  loop_.Forget();
}

// Whole turns of the learnt loop, each as the CPU would run it: its IN
// before the tape's next edge, contended as the ULA would have it there,
// and none running into the next frame (whose first T-states may bring the
// interrupt).
void Spectrum48::RunAhead() {
  if (!interrupt_taken_ && frame_tstate_ < kInterruptTStates) return;
  if (!loop_.CodeHolds(memory_)) return StopLearning();
  const TapeSignal::Steady steady = signal_->SteadyFrom(counters_.tstates);
  const std::uint16_t port = loop_.port();
  if (!IsUlaPort(port)) return;
  // Until the edge the IN reads one value: the level and the keys its row picks.
  const auto value =
      static_cast<std::uint8_t>(0xA0 | (steady.high ? 0x40 : 0x00) | keys_.Read(static_cast<std::uint8_t>(port >> 8)));
  const bool applied = contention_ == Contention::Applied;
  LoopRegisters registers = LoopState();
  std::uint64_t now = counters_.tstates;
  int frame = frame_tstate_;
  std::uint64_t turns = 0, accesses = 0, delays = 0;
  for (;;) {
    const PortWait wait = PortContention(port, frame + loop_.port_access());
    const int applied_wait = applied ? wait.delay : 0;
    const int tstates = loop_.tstates() + applied_wait;
    if (now + static_cast<std::uint64_t>(loop_.sample() + applied_wait) >= steady.until) break;
    if (frame + tstates >= kFrameTStates || !loop_.Turn(registers, value)) break;
    now += static_cast<std::uint64_t>(tstates);
    frame += tstates;
    ++turns;
    accesses += static_cast<std::uint64_t>(wait.accesses);
    delays += static_cast<std::uint64_t>(wait.delay);
  }
  if (turns == 0) return;
  turns_run_ahead_ += turns;
  SetLoopState(registers);
  // z80ex counts R beyond its seven bits, and takes only eight back; the
  // seven that LD A,R and a snapshot see come out as stepping leaves them.
  const auto r = static_cast<std::uint64_t>(z80ex_get_reg(cpu_, regR));
  z80ex_set_reg(cpu_, regR,
                static_cast<Z80EX_WORD>((r + turns * static_cast<std::uint64_t>(loop_.instructions())) & 0xFF));
  counters_.contended_accesses += accesses;
  counters_.contention_tstates += delays;
  Advance(frame - frame_tstate_);
  signal_->CountReads(turns, static_cast<std::uint16_t>(loop_.head() + 2));
}

bool Spectrum48::RunToAddress(std::uint16_t address, std::uint64_t max_tstates) {
  const std::uint64_t end = counters_.tstates + max_tstates;
  while (counters_.tstates < end) {
    if (z80ex_get_reg(cpu_, regPC) == address && !Halted()) return true;
    Step();
  }
  return z80ex_get_reg(cpu_, regPC) == address;
}

void Spectrum48::RunFrames(std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) RunFrame();
}

// The loop turns hundreds of times a frame while the editor idles. A key
// registers at the frame's interrupt and the editor takes it at once, so a
// frame whose last turn came near its end, with no key pending, was spent
// waiting.
bool Spectrum48::WaitingForKey() const {
  return idle_frame_ && (Peek(kFlagsVariable) & 0x20) == 0 && !keys_.AnyPressed();
}

bool Spectrum48::RunUntilWaitingForKey(std::uint64_t max_frames) {
  for (std::uint64_t i = 0; i < max_frames; ++i) {
    RunFrame();
    if (WaitingForKey()) return true;
  }
  return false;
}

CpuRegisters Spectrum48::Registers() const {
  const auto reg = [this](Z80_REG_T r) { return static_cast<std::uint16_t>(z80ex_get_reg(cpu_, r)); };
  CpuRegisters cpu;
  cpu.af = reg(regAF), cpu.bc = reg(regBC), cpu.de = reg(regDE), cpu.hl = reg(regHL);
  cpu.af_ = reg(regAF_), cpu.bc_ = reg(regBC_), cpu.de_ = reg(regDE_), cpu.hl_ = reg(regHL_);
  cpu.ix = reg(regIX), cpu.iy = reg(regIY), cpu.sp = reg(regSP), cpu.pc = reg(regPC);
  cpu.i = static_cast<std::uint8_t>(reg(regI));
  cpu.r = static_cast<std::uint8_t>((reg(regR) & 0x7F) | (reg(regR7) & 0x80));
  cpu.im = static_cast<std::uint8_t>(reg(regIM));
  cpu.iff1 = reg(regIFF1) != 0;
  cpu.iff2 = reg(regIFF2) != 0;
  return cpu;
}

std::uint32_t Spectrum48::FramesVariable() const {
  return static_cast<std::uint32_t>(Peek(kFramesVariable) | Peek(kFramesVariable + 1) << 8 |
                                    Peek(kFramesVariable + 2) << 16);
}

// LD-BYTES done at once on the block under the head. The registers are left
// as the ROM's loop leaves them (A and F from its last test, H the parity, L
// the last byte, IX and DE advanced), then SA/LD-RET, which LD-BYTES itself
// stacks first, finishes: border, BREAK, EI, return.
void Spectrum48::LoadAtOnce(std::span<const std::uint8_t> block) {
  const std::uint16_t af = z80ex_get_reg(cpu_, regAF);
  const LoadRequest request{static_cast<std::uint8_t>(af >> 8), (af & 0x01) == 0, z80ex_get_reg(cpu_, regIX),
                            z80ex_get_reg(cpu_, regDE)};
  const LoadResult result = LoadBlock(block, request, memory_);
  ++counters_.blocks_loaded;
  if (result.outcome != LoadOutcome::Loaded) ++counters_.failed_loads;
  std::uint8_t a = 0;
  std::uint8_t f = 0;
  switch (result.outcome) {
    case LoadOutcome::Loaded:
    case LoadOutcome::ChecksumFailed:
      a = result.parity;
      f = CompareOneFlags(a);
      break;
    case LoadOutcome::WrongFlag:
      a = static_cast<std::uint8_t>(request.flag ^ block[0]);
      f = XorFlags(a);
      break;
    case LoadOutcome::VerifyMismatch:
      a = static_cast<std::uint8_t>(memory_[result.address] ^ result.last_byte);
      f = XorFlags(a);
      break;
    case LoadOutcome::BlockTooShort:
      f = 0x40;  // the edge loop timed out: Z set, carry clear
      break;
  }
  z80ex_set_reg(cpu_, regAF, static_cast<Z80EX_WORD>(a << 8 | f));
  z80ex_set_reg(cpu_, regIX, result.address);
  z80ex_set_reg(cpu_, regDE, result.length_left);
  z80ex_set_reg(cpu_, regHL, static_cast<Z80EX_WORD>(result.parity << 8 | result.last_byte));
  const auto sp = static_cast<std::uint16_t>(z80ex_get_reg(cpu_, regSP) - 2);
  Poke(sp, kSaLdReturn & 0xFF);
  Poke(static_cast<std::uint16_t>(sp + 1), kSaLdReturn >> 8);
  z80ex_set_reg(cpu_, regSP, sp);
  z80ex_set_reg(cpu_, regPC, kSaLdReturn);
}

}  // namespace nibblewire::spectrum48
