// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/support/snapshot_load.h"

#include <algorithm>
#include <memory>

#include "fuzz/support/fuzz_check.h"
#include "spectrum_side/request_client.h"

namespace nibblewire::fuzz {
namespace {

// Blocks 1 to 3 as they go out, flag first, length fields left out.
constexpr std::uint8_t kProgramHeader[19] = {
    0x00,                                                        // flag: header
    0x00,                                                        // type: program
    'l', 'o', 'a', 'd', 'e', 'r', ' ', ' ', ' ', ' ',            // name
    23, 0,                                                       // data length 23
    0, 0,                                                        // autostart line 0
    23, 0,                                                       // program length 23
    0x11,                                                        // checksum
};
constexpr std::uint8_t kProgram[24] = {  // the checksum byte follows: 208, or 76 when refused
    0xFF,                                                        // flag: data
    0x00, 0x01,                                                  // line 1, high byte first
    19, 0,                                                       // line length 19
    0xEF, 0x22, 0x22, 0xAA,                                      // LOAD "" SCREEN$
    0x3A, 0xF9, 0xC0,                                            // : RANDOMIZE USR
    '1', '6', '3', '8', '4', 0x0E, 0x00, 0x00, 0x00, 0x40, 0x00, // 16384 and its number form
    0x0D,                                                        // ENTER
};
constexpr std::uint8_t kGoodProgramChecksum = 208;
constexpr std::uint8_t kRefusedProgramChecksum = 76;
constexpr std::uint8_t kScreenHeader[19] = {
    0x00,                                                        // flag: header
    0x03,                                                        // type: bytes
    0xAA, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',           // name: SCREEN$ and blanks
    0x00, 0x1B,                                                  // length 6912
    0x00, 0x40,                                                  // start 16384
    0x00, 0x80,                                                  // 32768
    0x52,                                                        // checksum
};
constexpr std::size_t kScreenBytes = 6912;
constexpr std::size_t kRestBytes = 42240;
bool Matches(const std::vector<std::uint8_t>& got, std::size_t at, const std::uint8_t* expected, std::size_t n) {
  return got.size() >= at + n && std::equal(expected, expected + n, got.begin() + static_cast<std::ptrdiff_t>(at));
}

// A data block's flag, data and checksum from at: the flag 255 and an XOR of
// all of them that comes to 0.
void CheckDataBlock(const std::vector<std::uint8_t>& got, std::size_t at, std::size_t data_bytes) {
  Require(got[at] == 0xFF, "blocks 4 and 5 carry the flag 255");
  std::uint8_t sum = 0;
  for (std::size_t i = at; i < at + data_bytes + 2; ++i) sum ^= got[i];
  Require(sum == 0, "the checksums of blocks 4 and 5 match their data");
}

}  // namespace

std::optional<DeliveredImage> LoadSnapshot(FuzzServer& server) {
  FuzzSpectrum& spectrum = server.spectrum;
  // The client asks for all five blocks; what came is checked here whole.
  RequestClient(server).Snapshot();
  const std::vector<std::uint8_t>& got = spectrum.received();
  Require(got.size() == kRefusedDeliveryBytes || got.size() == kLoadableDeliveryBytes,
          "a snapshot delivery sends 44 or 49,219 bytes");
  Require(Matches(got, 0, kProgramHeader, sizeof kProgramHeader), "block 1 is the loader's header");
  Require(Matches(got, 19, kProgram, sizeof kProgram), "block 2 is the loader's line");
  if (got.size() == kRefusedDeliveryBytes) {
    Require(got.back() == kRefusedProgramChecksum, "a refused snapshot's loader carries the checksum 76");
    Require(!spectrum.Finished(), "a refused snapshot's delivery stops after block 2");
    return std::nullopt;
  }
  Require(spectrum.Finished(), "a loadable delivery serves all five blocks");
  Require(got[43] == kGoodProgramChecksum, "a loadable snapshot's loader carries the checksum 208");
  Require(Matches(got, 44, kScreenHeader, sizeof kScreenHeader), "block 3 is the screen's header");
  const std::size_t screen = 44 + 19;
  const std::size_t rest = screen + kScreenBytes + 2;
  CheckDataBlock(got, screen, kScreenBytes);
  CheckDataBlock(got, rest, kRestBytes);
  DeliveredImage image;
  std::copy_n(got.begin() + static_cast<std::ptrdiff_t>(screen + 1), kScreenBytes, image.begin());
  std::copy_n(got.begin() + static_cast<std::ptrdiff_t>(rest + 1), kRestBytes, image.begin() + kScreenBytes);
  return image;
}

std::optional<DeliveredImage> LoadSnapshotFileTwice(const std::vector<std::uint8_t>& file,
                                                    const std::string& host_name) {
  auto server = std::make_unique<FuzzServer>();
  server->WriteHostFile(host_name, file);
  server->Open(host_name);
  const std::optional<DeliveredImage> first = LoadSnapshot(*server);
  Require(LoadSnapshot(*server) == first, "every L on a snapshot starts again from the file's beginning");
  server->CheckBetweenRequests();
  return first;
}

}  // namespace nibblewire::fuzz
