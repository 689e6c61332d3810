// SPDX-License-Identifier: GPL-3.0-or-later
// A server in-process for fuzz runs: drive C on a MemoryFileSystem, whose log
// shows every path the server reached, the FuzzSpectrum on its port and a
// ServerState that StartUp prepared ("c:\temp" made, the ScratchTape created empty and
// current). A request is scripted on the Spectrum's side first and then
// served as the command loop serves it: the server is the request client's
// scripted endpoint.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_disk.h"
#include "fuzz/support/fuzz_spectrum.h"
#include "spectrum_side/byte_endpoint.h"
#include "state/server_state.h"
#include "tests/support/memory_file_system.h"

namespace nibblewire::fuzz {

class FuzzServer final : public ByteEndpoint {
 public:
  FuzzServer();

  // A fresh Spectrum whose script begins with the request's letter.
  void BeginRequest(std::uint8_t letter) override;
  void Send(std::span<const std::uint8_t> bytes) override { spectrum.Send(bytes); }
  std::vector<std::uint8_t> Receive(std::size_t count) override;
  // Serves the request; what the Spectrum took.
  std::vector<std::uint8_t> EndRequest() override;
  bool Live() const override { return false; }
  // One pass of the command loop: the letter in CommandMode, upper-cased,
  // and its handler. False after X.
  bool ServeRequest();
  // O with the name as the Spectrum sends it; O answers nothing.
  void Open(const std::string& name);

  // Every access since the last check lies below the root.
  void CheckContained();
  // What holds between requests: CheckContained, and the CurrentTape has its
  // one file open, the only handle open.
  void CheckBetweenRequests();
  // Places a host file below the root before the run.
  void WriteHostFile(const std::string& relative, const std::vector<std::uint8_t>& bytes);

  MemoryFileSystem host;
  DosDisk disk;
  FuzzSpectrum spectrum;
  ServerState state;
};

// The counted text of O, E, C and D: its count, low byte first, then its bytes.
void ScriptText(FuzzSpectrum& spectrum, const std::vector<std::uint8_t>& text);

// Every path in the host's log lies below the root: it is relative, and no
// ".." leads above where it began. Clears the log.
void CheckAccessesBelowRoot(MemoryFileSystem& host);

// A failed file operation ends a run; its number must be one that the
// platform gives for a refusal on the disk. 103 (a file used while closed)
// and 4 (too many files open, a handle leaked) are faults of the server.
void CheckFileErrorCode(int code);

}  // namespace nibblewire::fuzz
