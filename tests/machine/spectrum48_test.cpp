// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated 48K as the ROM and a program see it: each ROM (OpenSE BASIC
// and the Sinclair one) boots to its copyright line, runs a typed line, waits
// for a key at its scroll prompt and stops a program at BREAK; the interrupt
// comes once a frame (IM 1 and IM 2), port 0x7F reaches the interface lines
// exactly as decoded and no other port answers, and the ULA's contention is
// counted, and applied when asked, in screen memory only; every register of
// the CPU can be read at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "machine/screen_text.h"
#include "machine/typist.h"
#include "tests/machine/booted_spectrum.h"

namespace nibblewire::testing {
namespace {

using spectrum48::InterfaceLines;
using spectrum48::ScreenLines;
using spectrum48::ScreenText;
using spectrum48::Spectrum48;
using spectrum48::Typist;
using ::testing::HasSubstr;

class Spectrum48Rom : public OnEachRom {};

TEST_P(Spectrum48Rom, BootsToTheCopyrightLine) {
  const auto spectrum = BootedSpectrum(rom_path());
  EXPECT_THAT(ScreenLines(*spectrum)[23], HasSubstr(rom() == SpectrumRom::OpenSe ? "1981" : "1982"));
  EXPECT_EQ(spectrum->Peek(0x5C48) & 0x38, 0x38);  // BORDCR: white border
}

TEST_P(Spectrum48Rom, ATypedLineRunsAndShowsItsResult) {
  const auto spectrum = BootedSpectrum(rom_path());
  Typist typist(*spectrum);
  typist.Type("PRINT 2+2");
  typist.Enter();
  ASSERT_TRUE(spectrum->RunUntilWaitingForKey(200));
  EXPECT_EQ(ScreenLines(*spectrum)[0], "4");
  EXPECT_EQ(spectrum->Peek(spectrum48::kErrNrVariable), 0xFF);  // report 0 OK
}

TEST_P(Spectrum48Rom, BreakStopsARunningProgram) {
  const auto spectrum = BootedSpectrum(rom_path());
  Typist typist(*spectrum);
  typist.Type("10 GO TO 10");
  typist.Enter();
  ASSERT_TRUE(spectrum->RunUntilWaitingForKey(200));
  typist.Type("RUN");
  typist.Enter();
  spectrum->RunFrames(50);
  EXPECT_FALSE(spectrum->WaitingForKey()) << "the program should still run";
  typist.Hold({spectrum48::kCapsShift, spectrum48::kSpace}, 25);
  ASSERT_TRUE(spectrum->RunUntilWaitingForKey(200));
  EXPECT_EQ(spectrum->Peek(spectrum48::kErrNrVariable) & 0x7F, 20);  // report L (OpenSE sets bit 7 too)
  EXPECT_THAT(ScreenText(*spectrum), HasSubstr("BREAK"));
  EXPECT_THAT(ScreenText(*spectrum), HasSubstr("10:1"));
}

// The scroll prompt waits for a key as the editor does: a script can see it,
// answer it, and wait for the end.
TEST_P(Spectrum48Rom, TheScrollPromptWaitsForAKey) {
  const auto spectrum = BootedSpectrum(rom_path());
  Typist typist(*spectrum);
  typist.Type("FOR i=1 TO 30: PRINT i: NEXT i");
  typist.Enter();
  ASSERT_TRUE(spectrum->RunUntilWaitingForKey(500));
  EXPECT_THAT(ScreenText(*spectrum), HasSubstr("croll?"));
  typist.Press({*spectrum48::KeyNamed("Y")});
  ASSERT_TRUE(spectrum->RunUntilWaitingForKey(500));
  EXPECT_EQ(ScreenLines(*spectrum)[21], "30");
}

INSTANTIATE_TEST_SUITE_P(Roms, Spectrum48Rom, kEachRom, RomTestName);

TEST(Spectrum48, TheInterruptComesOnceAFrame) {
  const auto spectrum = BootedSpectrum();
  const std::uint32_t before = spectrum->FramesVariable();
  const std::uint64_t tstates = spectrum->counters().tstates;
  spectrum->RunFrames(50);
  EXPECT_EQ(spectrum->FramesVariable() - before, 50u);  // IM 1: the ROM's routine counts FRAMES
  EXPECT_NEAR(static_cast<double>(spectrum->counters().tstates - tstates), 50.0 * spectrum48::kFrameTStates, 30);

  // IM 2: the bus reads 0xFF, so the vector is fetched from I * 256 + 255.
  spectrum->Poke(0x90FF, 0x00);
  spectrum->Poke(0x9100, 0x95);
  const std::vector<std::uint8_t> handler = {
      0x21, 0x00, 0xA0,  // LD HL,$A000
      0x34,              // INC (HL)
      0xFB,              // EI
      0xED, 0x4D,        // RETI
  };
  for (std::size_t i = 0; i < handler.size(); ++i) spectrum->Poke(static_cast<std::uint16_t>(0x9500 + i), handler[i]);
  spectrum->Poke(0xA000, 0);
  const std::vector<std::uint8_t> setup = {
      0xF3,              // DI
      0x3E, 0x90,        // LD A,$90
      0xED, 0x47,        // LD I,A
      0xED, 0x5E,        // IM 2
      0xFB,              // EI
      0x76,              // HALT   (the loop below: HALT, JR back)
      0x18, 0xFD,        // JR -3
  };
  for (std::size_t i = 0; i < setup.size(); ++i) spectrum->Poke(static_cast<std::uint16_t>(0x8000 + i), setup[i]);
  spectrum->SetRegister(regPC, 0x8000);
  ASSERT_TRUE(spectrum->RunToAddress(0x9500, spectrum48::kFrameTStates + 100)) << "no interrupt within a frame";
  EXPECT_LT(spectrum->FrameTState(), 100);
  spectrum->RunFrames(10);
  EXPECT_THAT(spectrum->Peek(0xA000), ::testing::AnyOf(10, 11));
  EXPECT_EQ(spectrum->Register(regIM), 2);
}

// Interface lines that record what reaches them and show a fixed value.
class RecordingLines final : public InterfaceLines {
 public:
  std::uint8_t Read() override {
    ++reads;
    return shown;
  }
  void Write(std::uint8_t latched) override { written.push_back(latched); }
  std::uint8_t shown = 0x1F;
  int reads = 0;
  std::vector<std::uint8_t> written;
};

// IN A,(n) with A = high byte, the result stored at $A000 + index; then HALT.
std::vector<std::uint8_t> InCode(const std::vector<std::uint16_t>& ports) {
  std::vector<std::uint8_t> code = {0xF3};  // DI
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const auto address = static_cast<std::uint16_t>(0xA000 + i);
    code.insert(code.end(), {0x3E, static_cast<std::uint8_t>(ports[i] >> 8),       // LD A,high
                             0xDB, static_cast<std::uint8_t>(ports[i] & 0xFF),     // IN A,(low)
                             0x32, static_cast<std::uint8_t>(address & 0xFF),      // LD (address),A
                             static_cast<std::uint8_t>(address >> 8)});
  }
  code.push_back(0x76);  // HALT
  return code;
}

TEST(Spectrum48, OnlyThePortThatDecodesReachesTheInterface) {
  const auto spectrum = BootedSpectrum();
  RecordingLines lines;
  lines.shown = 0x15;  // PC strobe and nibble 5
  spectrum->JoinInterface(&lines);
  // 0x7F, A1 and the high byte not decoded; then 0x1F (A5 low, a joystick),
  // 0xFB (A2 low, the printer), 0x77 (A3 low), 0x6F (A4 low), 0x3F (A6 low),
  // 0xFF (A7 high).
  const std::vector<std::uint16_t> ports = {0x007F, 0x007D, 0xFF7F, 0x001F, 0x00FB, 0x0077, 0x006F, 0x003F, 0x00FF};
  RunCode(*spectrum, 0x8000, InCode(ports));
  const std::vector<std::uint8_t> expected = {0x15, 0x15, 0x15, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (std::size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(spectrum->Peek(static_cast<std::uint16_t>(0xA000 + i)), expected[i]) << "port " << std::hex << ports[i];
  }
  EXPECT_EQ(lines.reads, 3);

  // OUT (n),A with A = 0xF5: D5-D7 are not latched.
  const auto second = BootedSpectrum();  // the first sits in its HALT
  second->JoinInterface(&lines);
  std::vector<std::uint8_t> out = {0xF3, 0x3E, 0xF5};  // DI, LD A,$F5
  for (int port : {0x7F, 0x1F, 0xFB, 0x77, 0x6F, 0x3F, 0xFF, 0x7D}) {
    out.push_back(0xD3);  // OUT (port),A
    out.push_back(static_cast<std::uint8_t>(port));
  }
  out.push_back(0x76);
  RunCode(*second, 0x8000, out);
  EXPECT_EQ(lines.written, (std::vector<std::uint8_t>{0x15, 0x15}));
  EXPECT_EQ(second->counters().interface_writes, 2u);
}

TEST(Spectrum48, WithNothingJoinedThePortReadsFF) {
  const auto spectrum = BootedSpectrum();
  RunCode(*spectrum, 0x8000, InCode({0x007F}));
  EXPECT_EQ(spectrum->Peek(0xA000), 0xFF);
}

// Registers() is what a snapshot of the machine is taken from: each register
// from its own place, R with the bit 7 that LD R,A set.
TEST(Spectrum48, RegistersReadsEveryRegisterOfTheCpu) {
  const auto spectrum = BootedSpectrum();
  RunCode(*spectrum, 0x8000,
          {0xF3,                    // DI
           0x01, 0x22, 0x11,        // LD BC,0x1122
           0x11, 0x44, 0x33,        // LD DE,0x3344
           0x21, 0x66, 0x55,        // LD HL,0x5566
           0xD9,                    // EXX
           0x01, 0x88, 0x77,        // LD BC,0x7788
           0xDD, 0x21, 0xAA, 0x99,  // LD IX,0x99AA
           0xFD, 0x21, 0xCC, 0xBB,  // LD IY,0xBBCC
           0x31, 0x00, 0xC0,        // LD SP,0xC000
           0xED, 0x5E,              // IM 2
           0x3E, 0x3F, 0xED, 0x47,  // LD A,0x3F; LD I,A
           0x3E, 0x85, 0xED, 0x4F,  // LD A,0x85; LD R,A
           0x76});                  // HALT, at 0x8023
  const spectrum48::CpuRegisters cpu = spectrum->Registers();
  EXPECT_EQ(cpu.bc, 0x7788);
  EXPECT_EQ(cpu.bc_, 0x1122);
  EXPECT_EQ(cpu.de_, 0x3344);
  EXPECT_EQ(cpu.hl_, 0x5566);
  EXPECT_EQ(cpu.ix, 0x99AA);
  EXPECT_EQ(cpu.iy, 0xBBCC);
  EXPECT_EQ(cpu.sp, 0xC000);
  EXPECT_EQ(cpu.af >> 8, 0x85);
  EXPECT_EQ(cpu.i, 0x3F);
  EXPECT_EQ(cpu.r, 0x86);  // 0x85, and the HALT's fetch
  EXPECT_EQ(cpu.im, 2);
  EXPECT_FALSE(cpu.iff1);
  EXPECT_FALSE(cpu.iff2);
  EXPECT_EQ(cpu.pc, 0x8023);
}

TEST(Spectrum48, TheUlaPortReadsTheKeyboardRowsTheHighByteSelects) {
  const auto spectrum = BootedSpectrum();
  spectrum->keys().Press(spectrum48::kEnter);            // row 6, bit 0
  spectrum->keys().Press(*spectrum48::KeyNamed("Q"));    // row 2, bit 0
  RunCode(*spectrum, 0x8000, InCode({0xBFFE, 0xFBFE, 0x7FFE, 0x00FE, 0xBAFE}));
  // Bits 5 and 7 read 1; bit 6 (EAR) follows the ROM's last OUT, bit 4 clear.
  EXPECT_EQ(spectrum->Peek(0xA000), 0xBE);
  EXPECT_EQ(spectrum->Peek(0xA001), 0xBE);
  EXPECT_EQ(spectrum->Peek(0xA002), 0xBF);
  EXPECT_EQ(spectrum->Peek(0xA003), 0xBE);  // every row at once
  EXPECT_EQ(spectrum->Peek(0xA004), 0xBE);  // rows 0, 2 and 6
}

// The same tight loop, in screen memory and above it, run for whole frames:
// only in screen memory are contended code and delays counted, and only
// there, with the delays applied, does the loop turn fewer times.
TEST(Spectrum48, ContentionIsCountedAndAppliedInScreenMemoryOnly) {
  const std::vector<std::uint8_t> loop = {0xF3, 0x23, 0x18, 0xFD};  // DI; INC HL; JR -3
  struct Run {
    std::uint64_t contended_code, accesses, delays, turns;
  };
  auto run = [&](std::uint16_t address, spectrum48::Contention contention) {
    const auto spectrum = BootedSpectrum();
    spectrum->SetContention(contention);
    for (std::size_t i = 0; i < loop.size(); ++i) spectrum->Poke(static_cast<std::uint16_t>(address + i), loop[i]);
    spectrum->SetRegister(regPC, address);
    spectrum->RunFrame();  // to a frame's start
    spectrum->SetRegister(regHL, 0);
    const spectrum48::Counters before = spectrum->counters();
    spectrum->RunFrames(2);
    const spectrum48::Counters& after = spectrum->counters();
    return Run{after.contended_code_tstates - before.contended_code_tstates,
               after.contended_accesses - before.contended_accesses, after.contention_tstates - before.contention_tstates, spectrum->Register(regHL)};
  };
  const Run high = run(0x8000, spectrum48::Contention::Counted);
  const Run high_applied = run(0x8000, spectrum48::Contention::Applied);
  const Run low = run(0x7000, spectrum48::Contention::Counted);
  const Run low_applied = run(0x7000, spectrum48::Contention::Applied);
  EXPECT_EQ(high.contended_code, 0u);
  EXPECT_EQ(high.delays, 0u);
  EXPECT_EQ(high_applied.turns, high.turns);
  EXPECT_NEAR(static_cast<double>(low.contended_code), 2.0 * spectrum48::kFrameTStates, 24);
  EXPECT_EQ(low.turns, high.turns);
  // Each turn of 18 T: three reads and the JR's five internal cycles.
  EXPECT_NEAR(static_cast<double>(low.accesses), 8.0 * static_cast<double>(low.turns), 8);
  EXPECT_GT(low.delays, 20000u);
  EXPECT_LT(low_applied.turns, low.turns);
  EXPECT_GT(low_applied.turns, low.turns / 2);
}

}  // namespace
}  // namespace nibblewire::testing
