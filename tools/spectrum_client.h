// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual Spectrum's requests over a virtual cable: the request client
// on the cable, with the tool's own needs on top (a progress bar, the
// block sizes a TAP file can hold). An answer that does not come within the
// time-out, or that comes malformed, throws ClientError saying which answer
// and why.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "spectrum_side/cable_spectrum.h"
#include "spectrum_side/request_client.h"
#include "tools/tap_file.h"

namespace nibblewire::client {

using nibblewire::kMaxListingBytes;
using nibblewire::SnapshotDelivery;

class SpectrumClient {
 public:
  SpectrumClient(const std::filesystem::path& cable, std::chrono::milliseconds timeout);
  // Draws a progress bar there for long transfers; nullptr for none.
  void ShowProgressOn(std::FILE* out);

  // Brings the link back in step, whatever a Spectrum side that went before
  // left the server doing, until the server waits for a letter. Run first.
  void Recover();

  void Open(std::string_view name);    // O and the name
  void Erase(std::string_view name);   // E and the name
  void Command(std::string_view text); // C and the text: "CD TAPES", "MD GAMES"
  void Quit();                         // X

  // D and the mask; the listing up to and with its end bytes 0D 80.
  std::vector<std::uint8_t> Catalogue(std::string_view mask, std::size_t max_bytes = kMaxListingBytes);

  // L on a tape image: the flag, then the length that length_for_flag asks
  // for, and that many bytes and one more. Returns the flag and those bytes.
  // A flag that is the waiting server's echo (0x88, 0xC8) is no block: the
  // link is brought back in step and ClientError says so.
  TapBlock LoadBlock(const std::function<std::uint16_t(std::uint8_t flag)>& length_for_flag);

  // S: the block's data length, then its flag, data and checksum.
  void SaveBlock(std::span<const std::uint8_t> block);

  // L on a snapshot: the five-block exchange, with a letter between blocks.
  SnapshotDelivery LoadSnapshot();

 private:
  CableSpectrum cable_;
  RequestClient requests_{cable_};
};

}  // namespace nibblewire::client
