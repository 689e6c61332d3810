// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual cable: a 4-byte file that the server and a virtual Spectrum map
// shared, in place of the printer port's registers.
//
//   byte 0  data register: PC nibble bits 0-3, PC strobe bit 4   (server writes)
//   byte 1  status register as the server reads it: Spectrum     (Spectrum side writes)
//           nibble bits 3-6, Spectrum strobe bit 7
//   byte 2  LinkPort, low byte                                    (server, once)
//   byte 3  LinkPort, high byte
//
// Every access is a single-byte atomic load or store. A missing file is
// created with 00 80 00 00 (the Spectrum side idle); an existing one is never
// truncated, and one that does not hold exactly 4 bytes is refused: it is
// some other file.
//
// Attaching. The server holds an exclusive flock on the file while it runs
// (one server per cable). A Spectrum side holds a shared lock on byte 1
// while it is attached and shows itself idle (0x80) when it attaches; a
// server that attaches while no Spectrum side holds that lock sets byte 1
// idle too, so that a strobe 0 left by a Spectrum side that died is not
// taken for the first nibble of a letter. One Spectrum side per cable: two
// would interleave their nibbles, so each first takes an exclusive lock on
// the seat, a byte past the file's end that the server never locks, and a
// second side is refused with the first one's process id. The locks belong
// to the open file, so the kernel drops them however a side ends.
//
// Sleeping. A server that has waited a while for the Spectrum (for a letter,
// or in the middle of a byte whose Spectrum stopped) sets bit 5 of byte 0
// (above the register's 5 bits) and sleeps on a futex on bytes 0-3 for up to
// 20 ms at a time; a Spectrum side that changes byte 1 while that bit is set
// wakes it (FUTEX_WAKE), so that the echo comes at once. A side that does not
// is still answered within the 20 ms.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "port/port.h"
#include "port/server_claim.h"

namespace nibblewire {

inline constexpr int kCableDataByte = 0;
inline constexpr int kCableStatusByte = 1;
inline constexpr int kCablePortLowByte = 2;
inline constexpr int kCablePortHighByte = 3;
inline constexpr int kCableSize = 4;
inline constexpr int kCableSpectrumSeat = kCableSize;  // locked by the attached Spectrum side only
inline constexpr std::uint8_t kServerSleeps = 0x20;  // in byte 0, above the data register's bits

// Another Spectrum side is attached to the cable: "another Spectrum side
// (process 4711) is attached to the virtual cable CABLE".
class SpectrumSideAttached : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The mapped file itself, for either side. Throws PortUnavailable with the
// file's name and the reason when it cannot be opened or mapped, when it is
// not a cable file, or (Missing::Fail) when no file is there yet.
class CableFile {
 public:
  enum class Missing { Create, Fail };
  CableFile(const std::filesystem::path& path, Missing missing);
  ~CableFile();
  CableFile(const CableFile&) = delete;
  CableFile& operator=(const CableFile&) = delete;

  std::uint8_t Load(int index) const;
  void Store(int index, std::uint8_t value);

  // The server's side: the one-server claim (AlreadyServed when another
  // holds it), then byte 1 set idle unless a Spectrum side is attached.
  void ClaimForServer();
  void ClearStaleSpectrum();
  // The Spectrum's side: takes the seat (SpectrumSideAttached when another
  // side holds it), marks it attached and shows it idle. And whether a
  // server holds the cable now, for a side that needs one.
  void AttachSpectrum();
  ClaimSeen LookForServer();

  // The server's sleep, while byte 1 still holds the status it last read,
  // until byte 1 changes (or at most the given time, under a second), with
  // the sleeping bit set meanwhile; false when the time ran out. And the
  // Spectrum side's wake-up, after a change of byte 1, of a server that sleeps.
  bool SleepUntilStatusChanges(std::uint8_t seen, std::chrono::microseconds longest);
  void WakeSleepingServer();

 private:
  std::filesystem::path path_;
  std::uint8_t* bytes_ = nullptr;
  int descriptor_ = -1;  // kept open for the locks
  int look_descriptor_ = -1;  // the file opened once more, for LookForServer
};

// The server's port on the cable: writes byte 0, reads byte 1, and records
// its LinkPort in bytes 2-3 when it is made.
class VirtualCablePort final : public Port {
 public:
  VirtualCablePort(const std::filesystem::path& path, std::uint16_t link_port);
  void WriteData(std::uint8_t value) override { cable_.Store(kCableDataByte, value); }
  std::uint8_t ReadStatus() override { return cable_.Load(kCableStatusByte); }
  void Pause(std::uint8_t status) override { cable_.SleepUntilStatusChanges(status, std::chrono::milliseconds(20)); }

 private:
  CableFile cable_;
};

}  // namespace nibblewire
