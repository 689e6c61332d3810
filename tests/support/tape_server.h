// SPDX-License-Identifier: GPL-3.0-or-later
// A server in-process for request tests: a DosDisk on a throw-away root, a
// simulated Spectrum and a ServerState that StartUp prepared ("c:\temp" made,
// the ScratchTape created empty and current). Each request helper has the
// request client script the Spectrum's side of one exchange (the server is
// its scripted endpoint), runs the letter through the command loop's
// dispatch and returns what the Spectrum took.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dos/dos_disk.h"
#include "spectrum_side/byte_endpoint.h"
#include "spectrum_side/request_client.h"
#include "spectrum_side/simulated_spectrum.h"
#include "state/server_state.h"
#include "tests/support/tap_builder.h"
#include "tests/support/temp_root.h"

namespace nibblewire::testing {

class TapeServer : private ByteEndpoint {
 public:
  TapeServer();
  // The same on a host file system of the test's own (the in-memory one);
  // root then stays empty.
  explicit TapeServer(HostFileSystem& host);

  // L on a tape image: takes the flag, asks for wanted bytes and takes
  // wanted + 1. Returns the flag and the bytes after it.
  Bytes Load(std::uint16_t wanted);
  // O and E with the name as a counted text; the test fails if either answers.
  void Open(std::string_view name);
  void Erase(std::string_view name);
  // S: sends data_length, then the block's flag, data and checksum; the
  // two need not agree.
  void Save(std::uint16_t data_length, const Bytes& block);
  // S of a block built from its flag and data.
  void SaveBlock(std::uint8_t flag, const Bytes& data);
  // Runs one letter with whatever the test scripted; fails the test when the
  // server left part of the script undone. Returns the bytes the Spectrum took.
  Bytes Run(char letter);

  // A host file below the root.
  Bytes HostFile(const std::string& relative) const;
  const std::string& CurrentName() const { return state.CurrentTape.name; }

  TempRoot root;
  DosDisk disk;
  SimulatedSpectrum spectrum;
  ServerState state;

 private:
  void StartUp();
  // The scripted endpoint: the letter goes to the command loop, the rest
  // into the simulated Spectrum's script, served when the request ends.
  void BeginRequest(std::uint8_t letter) override { letter_ = letter; }
  void Send(std::span<const std::uint8_t> bytes) override { spectrum.Send({bytes.begin(), bytes.end()}); }
  std::vector<std::uint8_t> Receive(std::size_t count) override;
  std::vector<std::uint8_t> EndRequest() override;
  bool Live() const override { return false; }
  void ServeAnswerless(char letter, const std::function<void()>& request);

  std::uint8_t letter_ = 0;
  Bytes answer_;  // what the Spectrum took in the last request
  RequestClient client_{*this};
};

// The DOS number of the FileError that action throws; -1 when it throws none.
int FileErrorCodeOf(const std::function<void()>& action);

}  // namespace nibblewire::testing
