// SPDX-License-Identifier: GPL-3.0-or-later
#include "snapshot/snapshot_delivery.h"

#include <array>

#include "link/nibble_link.h"
#include "link/request_framing.h"

namespace nibblewire {
namespace {

// clang-format off
constexpr std::array<std::uint8_t, kLoaderTemplateLength> kLoaderTemplate = {
    // Block 1, the program header.
    19, 0,                  // TapeBlock length 19
    0x00,                   // flag: header
    0x00,                   // type: program
    'l', 'o', 'a', 'd', 'e', 'r', ' ', ' ', ' ', ' ',  // name "loader", blank-padded to 10
    23, 0,                  // data length 23
    0, 0,                   // autostart line 0: run from the first line once loaded
    23, 0,                  // program length 23: no variables
    0x11,                   // checksum, XOR of the 18 bytes before it
    // Block 2, the program: one line.
    25, 0,                  // TapeBlock length 25
    0xFF,                   // flag: data
    0x00, 0x01,             // line number 1, high byte first as BASIC keeps it
    19, 0,                  // length of the line's text, ENTER included
    0xEF,                   // LOAD
    0x22, 0x22,             // ""
    0xAA,                   // SCREEN$
    0x3A,                   // :
    0xF9,                   // RANDOMIZE
    0xC0,                   // USR
    '1', '6', '3', '8', '4',  // 16384 as the line lists it
    0x0E,                   // number marker: the five-byte form follows
    0x00, 0x00, 0x00, 0x40, 0x00,  // 16384 as a small integer: 0, sign 0, $4000 low byte first, 0
    0x0D,                   // ENTER
    0xD0,                   // checksum, XOR of the 24 bytes before it
    // Block 3, the screen's header.
    19, 0,                  // TapeBlock length 19
    0x00,                   // flag: header
    0x03,                   // type: bytes (CODE)
    0xAA, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',  // name: the SCREEN$ token, nine blanks
    0x00, 0x1B,             // length 6912
    0x00, 0x40,             // start address 16384
    0x00, 0x80,             // second parameter 32768
    0x52,                   // checksum, XOR of the 18 bytes before it
    // Blocks 4 and 5: block 4's length field, and the flag both carry.
    0x02, 0x1B,             // TapeBlock length 6914
    0xFF,                   // flag: data
};
// clang-format on

// Where a block of the template lies: the index of its flag and the number
// of bytes that follow the flag, its checksum included.
struct TemplateBlock {
  std::size_t flag;
  std::size_t after_flag;
};
constexpr TemplateBlock kProgramHeader{2, 18};
constexpr TemplateBlock kProgram{23, 24};
constexpr TemplateBlock kScreenHeader{50, 18};
constexpr std::size_t kDataFlag = 71;

// A block opens as a tape block does: the flag goes out, and the Spectrum
// answers with the length it wants, which changes nothing here.
std::uint8_t OpenBlock(Port& port, std::uint8_t flag) {
  SendByte(port, flag);
  static_cast<void>(ReceiveCount(port));
  return flag;
}

// The letter with which the Spectrum asks for the next block.
void AwaitNextBlockRequest(Port& port) { static_cast<void>(ReceiveByte(port, ReceiveMode::DataMode)); }

// Sends a template block from its flag on; the last byte, the checksum, may
// be replaced.
void SendTemplateBlock(Port& port, TemplateBlock block, std::uint8_t checksum) {
  OpenBlock(port, kLoaderTemplate[block.flag]);
  const std::size_t last = block.flag + block.after_flag;
  for (std::size_t i = block.flag + 1; i < last; ++i) SendByte(port, kLoaderTemplate[i]);
  SendByte(port, checksum);
}

void SendTemplateBlock(Port& port, TemplateBlock block) {
  SendTemplateBlock(port, block, kLoaderTemplate[block.flag + block.after_flag]);
}

// Sends an image block straight from the buffer, and its checksum.
void SendImageBlock(Port& port, std::span<const std::uint8_t> data) {
  std::uint8_t checksum = OpenBlock(port, kLoaderTemplate[kDataFlag]);
  for (std::uint8_t byte : data) checksum ^= byte;
  SendBytes(port, data);
  SendByte(port, checksum);
}

}  // namespace

std::span<const std::uint8_t, kLoaderTemplateLength> LoaderTemplate() { return kLoaderTemplate; }

void DeliverSnapshot(Port& port, ConstTransferSpan buffer, Loadable loadable) {
  SendTemplateBlock(port, kProgramHeader);
  AwaitNextBlockRequest(port);
  if (loadable == Loadable::No) {
    SendTemplateBlock(port, kProgram, kBadLoaderChecksum);
    return;
  }
  SendTemplateBlock(port, kProgram);
  AwaitNextBlockRequest(port);
  SendTemplateBlock(port, kScreenHeader);
  AwaitNextBlockRequest(port);
  SendImageBlock(port, buffer.subspan(kScreenFirst, kScreenLength));
  AwaitNextBlockRequest(port);
  SendImageBlock(port, buffer.subspan(kRestFirst, kRestLength));
}

}  // namespace nibblewire
