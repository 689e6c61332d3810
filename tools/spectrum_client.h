// The Spectrum's side of each request, over a virtual cable: what the client
// program on a real Spectrum sends after each letter and what it takes back.
// Every wait is bounded by the time-out; an answer that does not come, or
// that comes malformed, throws ClientError saying which answer and why.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spectrum_side/cable_spectrum.h"
#include "tools/tap_file.h"

namespace nibblewire::client {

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
// from that: 0x88, or 0xC8 when it copied the low nibble of L first. Such a
// flag is taken for no block at all.
bool MayBeIdleServer(std::uint8_t flag);

struct SnapshotDelivery {
  std::vector<TapBlock> blocks;  // flag, data and checksum of each block that came
  // The loader's line came with a wrong checksum: the server's way of saying
  // it could not load the snapshot. The Spectrum stops there, after 2 blocks.
  bool refused = false;
};

class SpectrumClient {
 public:
  SpectrumClient(const std::filesystem::path& cable, std::chrono::milliseconds timeout);
  // Draws a progress bar there for long transfers; nullptr for none.
  void ShowProgressOn(std::FILE* out) { progress_out_ = out; }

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
  void SendText(char letter, std::string_view text, std::string_view what);
  std::vector<std::uint8_t> ReceiveWithProgress(std::size_t count, const std::string& label);
  CableSpectrum cable_;
  std::FILE* progress_out_ = nullptr;
};

}  // namespace nibblewire::client
