// SPDX-License-Identifier: GPL-3.0-or-later
// An emulated ZX Spectrum 48K: a z80ex CPU with a 16K ROM and 48K of RAM, the
// ULA's port 0xFE, 50 Hz frames with the maskable interrupt, the nibble
// interface at port 0x7F and a cassette fed from TAP blocks.
//
// Use:
//   Spectrum48 spectrum(ReadRom(path));          // 16,384 bytes, else it throws
//   spectrum.JoinInterface(&lines);               // InterfaceLines: the port answers once joined
//   spectrum.InsertTape(ReadTapFile("x.tap"));    // LD-BYTES then loads from it
//   spectrum.RunFrames(100);                      // whole frames of 69,888 T
//   spectrum.RunUntilWaitingForKey(500);          // until the ROM's editor waits
//   spectrum.RunToAddress(0x8000, 70000);         // or until an address is next
//   Typist typist(spectrum);                      // keystrokes (typist.h)
//   spectrum.Peek(23672); spectrum.Screen();      // FRAMES, the 6912 screen bytes
//   spectrum.Registers();                         // the CPU, as a snapshot holds it
//
// Machine:
//   memory   0x0000-0x3FFF ROM (writes ignored), 0x4000-0xFFFF RAM
//   ULA      any port with A0 low. IN: bits 0-4 the keyboard half-rows picked
//            by the low bits of the high address byte, bit 5 and 7 set, bit 6
//            (EAR) follows the last OUT's bit 4; OUT: bits 0-2 the border,
//            bit 3 MIC, bit 4 EAR
//   link     port 0x7F: A7 low and A0, A2-A6 high, A1 and A8-A15 not decoded;
//            IN gives the PC's five lines in bits 0-4 (5-7 read 0), OUT latches
//            D0-D4 (see interface_lines.h)
//   others   reads give 0xFF, writes go nowhere
//   frames   69,888 T-states; the interrupt line is held for the first 32 T of
//            each, the bus shows 0xFF (IM 1 and IM 2 both work)
//   tape     when a tape is in and the ROM holds SA/LD-RET at 0x053F, reaching
//            LD-BYTES (0x0556, whatever its first bytes) loads the next block
//            at once (tape_deck.h) and leaves through that SA/LD-RET: border
//            back from BORDCR, BREAK checked, interrupts enabled, return to
//            the caller. A tape played as a signal (PlayTape) gives EAR its
//            level instead, and LD-BYTES the blocks it may take at once
//
// Timing: z80ex counts each instruction's T-states as on uncontended memory.
// The ULA's contention delays, during the 192 display lines, each memory
// access to 0x4000-0x7FFF and each I/O to a contended port by 6,5,4,3,2,1,0,0
// T according to the T-state within each eight. Counters() always reports
// what those delays come to; SetContention(Contention::Applied) also adds
// them to the timing, through z80ex's wait states. The internal cycles that
// hold a contended address on the bus, which z80ex does not show, are added
// after each instruction from a table (internal_cycles.h). Cycles on the IR
// address are left out (the ULA contends them only when I holds 0x40-0x7F),
// and internal cycles come after all the delays of their instruction's
// accesses: close to a real 48K's timing, not exact. Counted places every
// access where it would fall with no delays before it.
//
// Run ahead: while a tape plays as a signal, RunFrame() runs a loader's loop
// that waits for an edge (edge_loop.h) ahead through the turns whose IN
// reads before the tape's next edge, without z80ex: no turn starts inside
// the interrupt's T-states or ends past the frame, and the registers,
// T-states, counters and contention come out as stepping each turn gives.
//
// Benchmarks: counters().tstates before and after a transfer, divided by the
// bytes a ScriptedPeer gave or took (scripted_peer.h), is the Spectrum
// program's own cost per byte; contended_code_tstates says how much of it ran
// in screen memory, contention_tstates what the ULA would add there. An
// IN A,(0x7F) puts A on the high address lines, so one whose A holds 0x40-0x7F
// is contended wherever the code runs.
#pragma once
#include <z80ex/z80ex.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "machine/edge_loop.h"
#include "machine/interface_lines.h"
#include "machine/keyboard.h"
#include "machine/tape_deck.h"
#include "machine/tape_signal.h"

namespace nibblewire::spectrum48 {

inline constexpr int kFrameTStates = 69888;
inline constexpr int kInterruptTStates = 32;
inline constexpr int kRomSize = 16384;
inline constexpr std::uint16_t kLdBytes = 0x0556;
inline constexpr std::uint16_t kSaLdReturn = 0x053F;
inline constexpr std::uint16_t kScreenAddress = 0x4000;
inline constexpr std::size_t kScreenSize = 6912;

// System variables the tools read.
inline constexpr std::uint16_t kFramesVariable = 23672;  // FRAMES, three bytes, low first
inline constexpr std::uint16_t kFlagsVariable = 23611;   // FLAGS: bit 5 a new key, bit 3 L mode
inline constexpr std::uint16_t kModeVariable = 23617;    // MODE: 0 K/L/C, 1 E, 2 G
inline constexpr std::uint16_t kErrNrVariable = 23610;   // ERR_NR: the report code less one
inline constexpr std::uint16_t kBordcrVariable = 23624;  // BORDCR

// Where the ROM loops waiting for a key: WAIT-KEY1 (0x15DE), the loop in
// WAIT-KEY that calls INPUT-AD until a key comes, used by the editor, INPUT
// and the 48K's "scroll?"; and, in ROMs that have it, a loop at 0x1903 that
// reads LAST_K until a key comes (OpenSE BASIC's "Scroll?"). Each is watched
// only when the ROM holds its code.
inline constexpr std::uint16_t kWaitKeyLoop = 0x15DE;
inline constexpr std::uint16_t kLastKeyLoop = 0x1903;

// Reads a 16K ROM image; throws std::runtime_error naming the file and what
// is wrong with it (missing, unreadable, not 16,384 bytes).
std::vector<std::uint8_t> ReadRom(const std::filesystem::path& path);

// Counters for benchmarks: all since the machine was made.
struct Counters {
  std::uint64_t tstates = 0;             // T-states run
  std::uint64_t frames = 0;              // frames ended
  std::uint64_t interface_reads = 0;     // INs from port 0x7F
  std::uint64_t interface_writes = 0;    // OUTs to port 0x7F
  std::uint64_t contended_code_tstates = 0;   // T-states of instructions fetched from 0x4000-0x7FFF
  std::uint64_t contended_accesses = 0;       // memory or I/O accesses that the ULA would delay
  std::uint64_t contention_tstates = 0;       // the delay those accesses would add
  std::uint64_t blocks_loaded = 0;            // LD-BYTES calls answered from the tape
  std::uint64_t failed_loads = 0;             // of those, the ones that returned with carry clear
  std::uint64_t paging_writes = 0;            // OUTs a 128K takes as paging in another bank or screen
  friend bool operator==(const Counters&, const Counters&) = default;
};

// Every register of the CPU, as a snapshot file holds them. R is whole: its
// bit 7 (which only LD R,A sets) with the seven bits the fetches count.
struct CpuRegisters {
  std::uint16_t af = 0, bc = 0, de = 0, hl = 0;
  std::uint16_t af_ = 0, bc_ = 0, de_ = 0, hl_ = 0;  // the alternate set
  std::uint16_t ix = 0, iy = 0, sp = 0, pc = 0;
  std::uint8_t i = 0, r = 0, im = 0;
  bool iff1 = false, iff2 = false;
  friend bool operator==(const CpuRegisters&, const CpuRegisters&) = default;
};

enum class Contention { Counted, Applied };

class Spectrum48 {
 public:
  explicit Spectrum48(std::span<const std::uint8_t> rom);
  ~Spectrum48();
  Spectrum48(const Spectrum48&) = delete;
  Spectrum48& operator=(const Spectrum48&) = delete;

  // nullptr leaves the port unanswered (reads 0xFF). The lines must outlive
  // the machine or the next JoinInterface.
  void JoinInterface(InterfaceLines* lines) { interface_ = lines; }
  void InsertTape(std::vector<TapeBlock> blocks) { tape_ = TapeDeck(std::move(blocks)); }
  // A tape played as a signal (tape_signal.h) instead of the TAP blocks;
  // nullptr takes it out. It must outlive the machine or the next call.
  void PlayTape(TapeSignal* signal) { signal_ = signal; }
  // Counted (the default) keeps z80ex's uncontended timing.
  void SetContention(Contention contention) { contention_ = contention; }
  // On (the default), RunFrame() runs edge-waiting loops ahead; off, it
  // steps every instruction.
  void SetRunAhead(bool on);
  TapeDeck& tape() { return tape_; }

  // Runs to the end of the current frame.
  void RunFrame();
  void RunFrames(std::uint64_t count);
  // Runs one instruction (a prefix and what follows it count as one), taking
  // the interrupt when it is due; returns its T-states.
  int Step();

  // Runs until an instruction at address is next (not run yet) or max_tstates
  // have run; returns whether it got there.
  bool RunToAddress(std::uint16_t address, std::uint64_t max_tstates);

  // True while the ROM loops waiting for a key (the editor, INPUT, the
  // scroll prompt) and none is pending.
  bool WaitingForKey() const;
  // Runs whole frames until WaitingForKey() or max_frames have run; returns
  // whether the ROM waits.
  bool RunUntilWaitingForKey(std::uint64_t max_frames);

  KeyMatrix& keys() { return keys_; }
  std::uint8_t Peek(std::uint16_t address) const { return memory_[address]; }
  void Poke(std::uint16_t address, std::uint8_t value) {
    if (address >= kRomSize) memory_[address] = value;
  }
  std::span<const std::uint8_t, 0x10000> Memory() const { return memory_; }
  std::span<std::uint8_t, 0x10000> MutableMemory() { return memory_; }
  std::span<const std::uint8_t, kScreenSize> Screen() const {
    return std::span<const std::uint8_t, kScreenSize>(memory_.data() + kScreenAddress, kScreenSize);
  }
  std::uint8_t Border() const { return border_; }
  // As an OUT to port 0xFE would set it (bits 0-2), for a state put back.
  void SetBorder(std::uint8_t colour) { border_ = colour & 7; }
  // True while the CPU sits in a HALT, waiting for an interrupt.
  bool Halted() const { return z80ex_doing_halt(cpu_) != 0; }
  // FRAMES: the interrupt routine's count.
  std::uint32_t FramesVariable() const;

  std::uint16_t Register(Z80_REG_T reg) const { return z80ex_get_reg(cpu_, reg); }
  CpuRegisters Registers() const;
  void SetRegister(Z80_REG_T reg, std::uint16_t value) { z80ex_set_reg(cpu_, reg, value); }
  // The T-state within the current frame.
  int FrameTState() const { return frame_tstate_; }
  const Counters& counters() const { return counters_; }
  // Turns of loops run ahead (SetRunAhead), which Counters counts as run.
  std::uint64_t TurnsRunAhead() const { return turns_run_ahead_; }

 private:
  static Z80EX_BYTE ReadMemory(Z80EX_CONTEXT* cpu, Z80EX_WORD address, int m1, void* self);
  static void WriteMemory(Z80EX_CONTEXT* cpu, Z80EX_WORD address, Z80EX_BYTE value, void* self);
  static Z80EX_BYTE ReadPort(Z80EX_CONTEXT* cpu, Z80EX_WORD port, void* self);
  static void WritePort(Z80EX_CONTEXT* cpu, Z80EX_WORD port, Z80EX_BYTE value, void* self);
  static Z80EX_BYTE InterruptBus(Z80EX_CONTEXT* cpu, void* self);
  [[gnu::noinline]] std::uint8_t TimedRead(std::uint16_t address, bool m1);
  [[gnu::noinline]] void TimedWrite(std::uint16_t address, std::uint8_t value);
  int Step(bool may_run_ahead);
  void Advance(int tstates);
  LoopRegisters LoopState() const;
  void SetLoopState(const LoopRegisters& registers);
  [[gnu::noinline]] void WatchLoop(std::uint16_t pc, bool may_run_ahead);
  void LearnLoop(std::uint16_t pc, int tstates);
  void StopLearning();
  void RunAhead();
  int AccessTState(bool m1);
  void NoteContention(int op_tstate);
  int ContendInternalCycles(std::uint16_t pc, int start);
  int NotePortContention(std::uint16_t port);
  void NoteLoopRead(std::uint16_t port, int access, int sample, std::uint8_t value);
  void LoadAtOnce(std::span<const std::uint8_t> block);

  std::array<std::uint8_t, 0x10000> memory_{};
  Z80EX_CONTEXT* cpu_ = nullptr;
  InterfaceLines* interface_ = nullptr;
  TapeDeck tape_;
  TapeSignal* signal_ = nullptr;
  KeyMatrix keys_;
  Counters counters_;
  int frame_tstate_ = 0;
  std::uint8_t border_ = 7;
  std::uint8_t ula_out_ = 0;
  bool rom_has_tape_exit_ = false;  // SA/LD-RET at 0x053F: the tape trap is on
  Contention contention_ = Contention::Counted;
  // kWaitKeyLoop and kLastKeyLoop where the ROM holds them, else -1: Step()
  // compares every address it runs against these.
  std::array<int, 2> key_wait_loops_{-1, -1};
  bool interrupt_taken_ = false;    // in this frame
  bool fetching_contended_ = false; // the opcode being run came from 0x4000-0x7FFF
  int last_reported_tstate_ = -1;   // of the instruction's last memory access, as z80ex gave it
  int last_placed_tstate_ = 0;      // and as placed
  int applied_delays_ = 0;          // wait states added to the instruction being run
  int wait_loop_turns_ = 0;         // turns of the ROM's key-wait loop in this frame
  int last_turn_tstate_ = 0;
  bool idle_frame_ = false;         // the last whole frame was spent waiting for a key
  // The loop run ahead: watch_pc_ is its IN, where Step() looks at it, or
  // -1; learning_ while a turn from there is being noted. A loop that cannot
  // be learnt is not tried again at that IN until the next frame.
  bool run_ahead_ = true;
  EdgeLoop loop_;
  int watch_pc_ = -1;
  bool learning_ = false;
  int refused_pc_ = -1;
  std::uint8_t loop_in_value_ = 0;  // what the turn's IN read
  std::uint64_t turns_run_ahead_ = 0;
};

}  // namespace nibblewire::spectrum48
