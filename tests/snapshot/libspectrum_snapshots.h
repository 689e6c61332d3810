// SPDX-License-Identifier: GPL-3.0-or-later
// Snapshots by libspectrum, the reference reader and writer: a seeded random
// 48K machine (RAM with the runs real programs have, registers within what
// the formats hold), the SNA and Z80 files libspectrum writes of it, and
// what libspectrum reads back from a file.
#pragma once
#include <libspectrum.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace nibblewire::testing {

struct Machine {
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(49152);  // from 0x4000
  std::uint8_t a = 0, f = 0, a_ = 0, f_ = 0, i = 0, r = 0, im = 0, border = 0;
  std::uint16_t bc = 0, de = 0, hl = 0, bc_ = 0, de_ = 0, hl_ = 0, ix = 0, iy = 0, sp = 0, pc = 0;
  bool iff = false;  // IFF1 and IFF2 alike: the stub can only EI or DI
};

// Keeps libspectrum's messages about the files it refuses off the test output.
inline libspectrum_error QuietLibspectrum(libspectrum_error error, const char*, va_list) { return error; }

inline void StartLibspectrum() {
  libspectrum_error_function = QuietLibspectrum;
  libspectrum_init();
}

// RAM of random bytes with runs among them: zeros, long runs across the page
// bounds, 237 equal bytes before a different one, and 256 ED bytes.
inline Machine RandomMachine(std::uint32_t seed) {
  std::mt19937 random(seed);
  Machine m;
  const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
  const auto word = [&] { return static_cast<std::uint16_t>(random()); };
  for (std::uint8_t& b : m.ram) b = byte();
  for (int run = 0; run < 60; ++run) {
    const std::size_t at = random() % (m.ram.size() - 600);
    const std::size_t length = 2 + random() % 500;
    const std::uint8_t value = run % 5 == 0 ? 0xED : run % 2 ? 0x00 : byte();
    std::fill_n(m.ram.begin() + static_cast<std::ptrdiff_t>(at), length, value);
  }
  for (std::size_t bound : {0x4000u - 3, 0x8000u - 7}) std::fill_n(m.ram.begin() + static_cast<std::ptrdiff_t>(bound), 11, 0x55);
  std::fill_n(m.ram.begin() + 0x3000, 237, 0x41);
  m.ram[0x3000 + 237] = 0x42;
  std::fill_n(m.ram.begin() + 0x5000, 256, 0xED);
  m.ram[0x5000 + 256] = 0x07;
  m.a = byte(), m.f = byte(), m.a_ = byte(), m.f_ = byte(), m.i = byte(), m.r = byte();
  m.bc = word(), m.de = word(), m.hl = word(), m.bc_ = word(), m.de_ = word(), m.hl_ = word();
  m.ix = word(), m.iy = word();
  m.sp = static_cast<std::uint16_t>(0x6000 + random() % 0x9E00);  // room for the PC SNA pushes
  m.pc = static_cast<std::uint16_t>(0x5B00 + random() % 0xA500);  // in RAM, above the screen
  m.im = static_cast<std::uint8_t>(random() % 3);
  m.iff = random() % 2 == 1;
  m.border = static_cast<std::uint8_t>(random() % 8);
  return m;
}

class Snap {
 public:
  Snap() : snap_(libspectrum_snap_alloc()) {}
  ~Snap() { libspectrum_snap_free(snap_); }
  Snap(const Snap&) = delete;
  Snap& operator=(const Snap&) = delete;
  libspectrum_snap* get() const { return snap_; }

 private:
  libspectrum_snap* snap_;
};

// libspectrum's pages 5, 2 and 0 lie at 0x4000, 0x8000 and 0xC000.
constexpr int kLibspectrumPages[] = {5, 2, 0};

// The file libspectrum writes of the machine: SNA, or Z80 (always version 3).
inline std::vector<std::uint8_t> LibspectrumFile(const Machine& m, libspectrum_id_t type, int flags = 0) {
  Snap snap;
  libspectrum_snap* s = snap.get();
  libspectrum_snap_set_machine(s, LIBSPECTRUM_MACHINE_48);
  for (int slot = 0; slot < 3; ++slot) {
    libspectrum_byte* page = libspectrum_new(libspectrum_byte, 0x4000);
    std::copy_n(m.ram.begin() + slot * 0x4000, 0x4000, page);
    libspectrum_snap_set_pages(s, kLibspectrumPages[slot], page);
  }
  libspectrum_snap_set_a(s, m.a), libspectrum_snap_set_f(s, m.f);
  libspectrum_snap_set_a_(s, m.a_), libspectrum_snap_set_f_(s, m.f_);
  libspectrum_snap_set_bc(s, m.bc), libspectrum_snap_set_de(s, m.de), libspectrum_snap_set_hl(s, m.hl);
  libspectrum_snap_set_bc_(s, m.bc_), libspectrum_snap_set_de_(s, m.de_), libspectrum_snap_set_hl_(s, m.hl_);
  libspectrum_snap_set_ix(s, m.ix), libspectrum_snap_set_iy(s, m.iy);
  libspectrum_snap_set_sp(s, m.sp), libspectrum_snap_set_pc(s, m.pc);
  libspectrum_snap_set_i(s, m.i), libspectrum_snap_set_r(s, m.r);
  libspectrum_snap_set_iff1(s, m.iff), libspectrum_snap_set_iff2(s, m.iff);
  libspectrum_snap_set_im(s, m.im);
  libspectrum_snap_set_out_ula(s, m.border);
  libspectrum_byte* out = nullptr;
  std::size_t length = 0;
  int out_flags = 0;
  if (libspectrum_snap_write(&out, &length, &out_flags, s, type, nullptr, flags) != LIBSPECTRUM_ERROR_NONE) {
    throw std::runtime_error("libspectrum could not write the snapshot");
  }
  std::vector<std::uint8_t> file(out, out + length);
  libspectrum_free(out);
  return file;
}

// What libspectrum reads from a file, in the same terms; nothing when it
// refuses the file.
inline std::optional<Machine> LibspectrumRead(const std::vector<std::uint8_t>& file, libspectrum_id_t type) {
  Snap snap;
  libspectrum_snap* s = snap.get();
  if (libspectrum_snap_read(s, file.data(), file.size(), type, nullptr) != LIBSPECTRUM_ERROR_NONE) return std::nullopt;
  if (libspectrum_snap_machine(s) != LIBSPECTRUM_MACHINE_48) return std::nullopt;
  Machine m;
  for (int slot = 0; slot < 3; ++slot) {
    const libspectrum_byte* page = libspectrum_snap_pages(s, kLibspectrumPages[slot]);
    std::copy_n(page, 0x4000, m.ram.begin() + slot * 0x4000);
  }
  m.a = libspectrum_snap_a(s), m.f = libspectrum_snap_f(s);
  m.a_ = libspectrum_snap_a_(s), m.f_ = libspectrum_snap_f_(s);
  m.bc = libspectrum_snap_bc(s), m.de = libspectrum_snap_de(s), m.hl = libspectrum_snap_hl(s);
  m.bc_ = libspectrum_snap_bc_(s), m.de_ = libspectrum_snap_de_(s), m.hl_ = libspectrum_snap_hl_(s);
  m.ix = libspectrum_snap_ix(s), m.iy = libspectrum_snap_iy(s);
  m.sp = libspectrum_snap_sp(s), m.pc = libspectrum_snap_pc(s);
  m.i = libspectrum_snap_i(s), m.r = libspectrum_snap_r(s);
  m.iff = libspectrum_snap_iff1(s) != 0;
  m.im = libspectrum_snap_im(s);
  m.border = static_cast<std::uint8_t>(libspectrum_snap_out_ula(s) & 7);
  return m;
}

}  // namespace nibblewire::testing
