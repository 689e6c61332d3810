// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/spectrum48/loaded_tape.h"

#include <libspectrum.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace nibblewire::spectrum48 {
namespace {

// libspectrum keeps the 48K as pages 5, 2 and 0, at 0x4000, 0x8000 and 0xC000.
constexpr int kPages[] = {5, 2, 0};
constexpr std::size_t kPageSize = 0x4000;

// High and Low split a register pair: 0x12AB gives 0x12 and 0xAB.
std::uint8_t High(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }
std::uint8_t Low(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Lets a unique_ptr free the snapshot, with the pages it has been given, on a throw as well.
struct SnapDeleter {
  void operator()(libspectrum_snap* snap) const { libspectrum_snap_free(snap); }
};

}  // namespace

std::vector<std::uint8_t> ReadTapeImage(const std::filesystem::path& path) {
  // Binary mode and the stream buffer iterators below keep every byte as it is, whitespace
  // included; an empty file gives an empty vector.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the tape " + path.string() + ": " + std::strerror(errno));
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool IsTzxImage(std::span<const std::uint8_t> image) {
  constexpr std::uint8_t kSignature[] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};
  // The size is tested first, so an image of fewer than 8 bytes is never compared past its end.
  return image.size() >= sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), image.begin());
}

void RestoreLoadedState(Spectrum48& spectrum, const SimulatedLoad& load) {
  const CpuRegisters& r = load.registers;
  const auto memory = spectrum.MutableMemory();
  // load.ram begins with the byte for 0x4000, so the ROM below that address is left as the machine
  // has it.
  std::copy(load.ram.begin(), load.ram.end(), memory.begin() + 0x4000);
  for (const auto& [reg, value] : {std::pair{regAF, r.af},
                                   {regBC, r.bc},
                                   {regDE, r.de},
                                   {regHL, r.hl},
                                   {regAF_, r.af_},
                                   {regBC_, r.bc_},
                                   {regDE_, r.de_},
                                   {regHL_, r.hl_},
                                   {regIX, r.ix},
                                   {regIY, r.iy},
                                   {regSP, r.sp},
                                   {regPC, r.pc}}) {
    spectrum.SetRegister(reg, value);
  }
  spectrum.SetRegister(regI, r.i);
  spectrum.SetRegister(regR, r.r);
  // Bit 7 of R is also set on its own, because the Z80's refresh count changes only the low seven
  // bits: an R of 0x85 gives 0x80 here.
  spectrum.SetRegister(regR7, r.r & 0x80);
  spectrum.SetRegister(regIM, r.im);
  spectrum.SetRegister(regIFF1, r.iff1 ? 1 : 0);
  spectrum.SetRegister(regIFF2, r.iff2 ? 1 : 0);
  spectrum.SetBorder(load.border);
}

// Fills a libspectrum snapshot from the load, has libspectrum turn it into bytes in memory, and
// only then opens the file, so a failed conversion leaves an existing file untouched.
void WriteZ80Snapshot(const SimulatedLoad& load, const std::filesystem::path& path) {
  libspectrum_init();
  const std::unique_ptr<libspectrum_snap, SnapDeleter> owned(libspectrum_snap_alloc());
  libspectrum_snap* s = owned.get();
  const CpuRegisters& r = load.registers;
  libspectrum_snap_set_machine(s, LIBSPECTRUM_MACHINE_48);
  // Slot 0 copies RAM offset 0 to page 5, slot 1 offset 0x4000 to page 2, and slot 2 offset 0x8000
  // to page 0.
  for (std::size_t slot = 0; slot < 3; ++slot) {
    // Allocated by libspectrum's own allocator, since the snapshot will free the page with the
    // matching call.
    libspectrum_byte* page = libspectrum_new(libspectrum_byte, kPageSize);
    std::copy_n(load.ram.begin() + static_cast<std::ptrdiff_t>(slot * kPageSize), kPageSize, page);
    libspectrum_snap_set_pages(s, kPages[slot], page);  // the snapshot owns the page now
  }
  libspectrum_snap_set_a(s, High(r.af)), libspectrum_snap_set_f(s, Low(r.af));
  libspectrum_snap_set_a_(s, High(r.af_)), libspectrum_snap_set_f_(s, Low(r.af_));
  libspectrum_snap_set_bc(s, r.bc), libspectrum_snap_set_de(s, r.de), libspectrum_snap_set_hl(s, r.hl);
  libspectrum_snap_set_bc_(s, r.bc_), libspectrum_snap_set_de_(s, r.de_), libspectrum_snap_set_hl_(s, r.hl_);
  libspectrum_snap_set_ix(s, r.ix), libspectrum_snap_set_iy(s, r.iy);
  libspectrum_snap_set_sp(s, r.sp), libspectrum_snap_set_pc(s, r.pc);
  libspectrum_snap_set_i(s, r.i), libspectrum_snap_set_r(s, r.r);
  libspectrum_snap_set_iff1(s, r.iff1 ? 1 : 0), libspectrum_snap_set_iff2(s, r.iff2 ? 1 : 0);
  libspectrum_snap_set_im(s, r.im);
  libspectrum_snap_set_out_ula(s, load.border);
  // Only the position within the current frame is kept: a count of kFrameTStates + 10 is stored as
  // 10.
  libspectrum_snap_set_tstates(s, static_cast<libspectrum_dword>(load.tstates % kFrameTStates));
  // A null buffer with length 0 makes libspectrum allocate the output itself and set both.
  libspectrum_byte* bytes = nullptr;
  std::size_t length = 0;
  int out_flags = 0;
  if (libspectrum_snap_write(&bytes, &length, &out_flags, s, LIBSPECTRUM_ID_SNAPSHOT_Z80, nullptr, 0) !=
      LIBSPECTRUM_ERROR_NONE) {
    throw std::runtime_error("libspectrum could not make a Z80 snapshot of the loaded state");
  }
  // The buffer is the caller's to free, and libspectrum_free must do it; holding it here covers
  // the throw below too.
  const std::unique_ptr<libspectrum_byte, void (*)(void*)> written(bytes, libspectrum_free);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
  // Closing flushes what is still buffered, so that a write that fails only then, as on a full
  // disk, shows in the test that follows.
  out.close();
  if (!out) throw std::runtime_error("cannot write the snapshot " + path.string() + ": " + std::strerror(errno));
}

}  // namespace nibblewire::spectrum48
