// SPDX-License-Identifier: GPL-3.0-or-later
// The Spectrum's side of each request, as the client program on a real
// Spectrum plays it after the letter: the counted name, mask or command, the
// count and block of S, the flag, the asked length and the bytes of L, the
// listing of D, the five blocks of a snapshot. One client over any
// ByteEndpoint: the cable for the virtual Spectrum, the end-to-end tests and
// the soak run; a server in-process for the request tests and fuzz targets.
//
// On a live endpoint every wait is bounded by the endpoint's time-out, and
// an answer that does not come, or comes malformed, throws RequestError
// saying which answer and why. A scripted endpoint serves the request whole
// when it ends: what its peer throws comes out unchanged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "spectrum_side/byte_endpoint.h"

namespace nibblewire {

class RequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A listing longer than this has lost its end bytes.
inline constexpr std::size_t kMaxListingBytes = 1 << 20;

// The five blocks of a snapshot delivery, as the Spectrum's loader asks for
// them: its BASIC loader's header and line, the screen's header, the screen
// and the rest of memory from 0x5B00.
inline constexpr int kSnapshotBlocks = 5;
inline constexpr std::uint8_t kSnapshotFlags[kSnapshotBlocks] = {0x00, 0xFF, 0x00, 0xFF, 0xFF};
inline constexpr std::uint16_t kSnapshotLengths[kSnapshotBlocks] = {17, 23, 17, 6912, 42240};

// What the Spectrum reads when the server sends nothing, as after L while no
// tape image is current: the server, waiting for a letter, shows nibble 8,
// takes the Spectrum's echo of its lines for a high nibble, drops it when it
// is 8 or more and shows 8 again. The Spectrum takes a byte of low nibble 8
// from that: 0x88, or 0xC8 when it copied the low nibble of L first.
bool MayBeIdleServer(std::uint8_t flag);

struct SnapshotDelivery {
  // Flag, data and checksum of each block that came.
  std::vector<std::vector<std::uint8_t>> blocks;
  // The loader's line came with a wrong checksum: the server's way of saying
  // it could not load the snapshot. The Spectrum stops there, after 2 blocks.
  bool refused = false;
};

class RequestClient {
 public:
  explicit RequestClient(ByteEndpoint& endpoint) : endpoint_(endpoint) {}

  // Makes the progress of each long transfer for its label ("load", "save",
  // "snapshot block 4"); it lives until that transfer ends.
  using Progress = std::function<void(std::size_t done, std::size_t total)>;
  void ShowProgress(std::function<Progress(const std::string& label)> progress_for) {
    progress_for_ = std::move(progress_for);
  }

  // Brings the link back in step, whatever a Spectrum side that went before
  // left the server doing, until the server waits for a letter.
  void Recover();

  void Open(std::string_view name);          // O and the name
  void Erase(std::string_view name);         // E and the name
  void Directory(std::string_view command);  // C and the command: "CD TAPES", "MD GAMES"
  void Quit();                               // X

  // L on a tape image: the flag, then the length wanted, and wanted bytes
  // and the checksum back. Returns the flag and the bytes after it.
  std::vector<std::uint8_t> Load(std::uint16_t wanted);
  // L as a Spectrum that knows the length only from the flag (a live
  // endpoint): asks for length_for_flag(flag). A flag that is the waiting
  // server's echo (0x88, 0xC8) is no block: the link is brought back in step
  // and RequestError says so.
  std::vector<std::uint8_t> Load(const std::function<std::uint16_t(std::uint8_t flag)>& length_for_flag);

  // S: the block's data length, then its flag, data and checksum (2 to
  // 65537 bytes, so that the count fits).
  void Save(std::span<const std::uint8_t> block);
  // S with a count of the caller's, which need not match the bytes sent
  // after it: for a Spectrum that sends what the server must refuse.
  void Save(std::uint16_t count, std::span<const std::uint8_t> bytes);

  // D and the mask; the listing up to and with its end bytes 0D 80 (a live
  // endpoint: the listing carries no length).
  std::vector<std::uint8_t> Catalogue(std::string_view mask, std::size_t max_bytes = kMaxListingBytes);

  // L on a snapshot: the five-block exchange, with a letter between blocks.
  // A live endpoint checks each flag as it comes and stops after a refused
  // loader's line; a scripted one asks for all five and cuts what came.
  SnapshotDelivery Snapshot();

 private:
  void SendText(char letter, std::string_view text, std::string_view what);
  void SendCount(std::uint16_t count);
  void SendLetterForNextBlock();
  std::vector<std::uint8_t> ReceiveWatched(std::size_t count, const std::string& label);
  std::vector<std::uint8_t> LiveLoad(const std::function<std::uint16_t(std::uint8_t flag)>& length_for_flag,
                                     bool idle_flag_is_no_block);
  SnapshotDelivery LiveSnapshot();
  ByteEndpoint& endpoint_;
  std::function<Progress(const std::string&)> progress_for_;
};

}  // namespace nibblewire
