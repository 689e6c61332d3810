// SPDX-License-Identifier: GPL-3.0-or-later
// A snapshot's delivery played by a scripted PC: the five blocks as the
// server sends them (flag, data, checksum), built by the server's own code
// (its LoaderTemplate and RestartStub) around a 48K image whose program is
// JR $ at the resume address with interrupts off, and the exchange that
// serves them to the Spectrum's client, L by L. Header-only, for the tests
// and the benchmarks.
#pragma once
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "snapshot/memory_image.h"
#include "snapshot/restart_stub.h"
#include "snapshot/snapshot_delivery.h"
#include "tools/spectrum48/scripted_peer.h"

namespace nibblewire::testing {

// RAM from 0x4000 a run of bytes that does not repeat, the stub over its
// first bytes; the snapshot resumes at resume with SP 0x8000, IM 1 and the
// border given. Blocks 1 to 3 come from the template, 4 and 5 from the image.
inline std::vector<std::vector<std::uint8_t>> SnapshotBlocks(std::uint16_t resume, std::uint8_t border) {
  std::vector<std::vector<std::uint8_t>> blocks;
  const auto loader = LoaderTemplate();
  for (std::size_t at = 0; blocks.size() < 3; at += 2 + (loader[at] | loader[at + 1] << 8)) {
    blocks.emplace_back(loader.begin() + at + 2, loader.begin() + at + 2 + (loader[at] | loader[at + 1] << 8));
  }
  std::vector<std::uint8_t> image(kTransferBufferSize);
  for (int address = 0x4000; address <= 0xFFFF; ++address) {
    image[ImageIndex(static_cast<std::uint16_t>(address))] = static_cast<std::uint8_t>(address * 7 + (address >> 8));
  }
  image[ImageIndex(resume)] = 0x18;  // JR $
  image[ImageIndex(resume) + 1] = 0xFE;
  SnapshotRegisters registers;
  registers.SP = 0x8000;
  registers.PC = resume;
  registers.Border = border;
  registers.InterruptMode = 1;
  registers.Resume = ResumeKind::Jump;
  BuildRestartStub(TransferSpan(image.data(), kTransferBufferSize), registers);
  for (const auto& [from, to] : {std::pair{0x4000, 0x5B00}, std::pair{0x5B00, 0x10000}}) {
    std::vector<std::uint8_t> block = {0xFF};
    block.insert(block.end(), image.begin() + ImageIndex(static_cast<std::uint16_t>(from)),
                 image.begin() + ImageIndex(static_cast<std::uint16_t>(to - 1)) + 1);
    std::uint8_t checksum = 0;
    for (const std::uint8_t byte : block) checksum ^= byte;
    block.push_back(checksum);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// Queues the exchange: the L that asks for block 1 as the server waits for a
// letter, then for each block its flag, the count asked for, the rest, and
// the L before the next block, which the server takes as data.
inline void ServeSnapshot(spectrum48::ScriptedPeer& pc, const std::vector<std::vector<std::uint8_t>>& blocks) {
  pc.TakeLetter();
  for (const std::vector<std::uint8_t>& block : blocks) {
    if (&block != &blocks.front()) pc.Take(1);
    pc.Give(std::span(block).first(1));
    pc.Take(2);
    pc.Give(std::span(block).subspan(1));
  }
}

}  // namespace nibblewire::testing
