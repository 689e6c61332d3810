// SPDX-License-Identifier: GPL-3.0-or-later
// Any file as a tape for the emulated 48K: the block walk that decides
// whether a TZX needs a simulated load lists blocks in order, each inside
// the file; the rewriting for libspectrum (CSW recordings unpacked, call
// sequences played out) refuses the tape or gives a TZX that the walk reads
// whole, within its bound of growth; the player
// reads it through libspectrum or refuses it, then plays up to two seconds
// of it with LD-BYTES taking blocks as it goes, returning from every call
// (a hang is a fault): tape time only moves forward, and a block taken
// whole is no longer than the image it came from.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/support/fuzz_check.h"
#include "machine/playable_tzx.h"
#include "machine/simulated_load.h"
#include "machine/tape_player.h"
#include "machine/tzx_blocks.h"

namespace {

using namespace nibblewire::spectrum48;
using nibblewire::fuzz::Require;

constexpr std::uint64_t kPlayed = 2 * kTStatesPerSecond;
constexpr std::uint64_t kStep = 20'000;  // about the gap between a loader's edge reads, many times over

void CheckWalk(std::span<const std::uint8_t> image) {
  const TzxBlocks tzx = ReadTzxBlocks(image);
  Require(tzx.tzx == HasTzxSignature(image), "the walk knows a TZX by its signature");
  std::size_t next = 10;
  for (const TzxBlock& block : tzx.blocks) {
    Require(block.offset >= next && block.offset < image.size(), "blocks lie in order within the file");
    Require(image[block.offset] == block.id, "a block's ID is the byte at its offset");
    Require(!block.rom_timed || block.signal, "a ROM-timed block carries a signal");
    next = block.offset + 1;
  }
  const bool needs = NeedsSimulation(image);
  Require(!needs || tzx.tzx, "only a TZX needs a simulated load");
  if (!tzx.tzx) return;
  const PlayableTzx playable = ForPlaying(image);
  if (!playable.refusal.empty()) return;
  Require(playable.image.size() <= image.size() + kMostPlayedGrowth, "the played tape grows within its bound");
  const TzxBlocks played = ReadTzxBlocks(playable.image);
  Require(played.tzx && (!played.cut_short || playable.image.size() < kTzxHeaderSize),
          "the played tape is a TZX read whole");
}

void Play(std::span<const std::uint8_t> image) {
  try {
    TapePlayer player(image);
    player.Start(0);
    std::uint64_t played = 0;
    for (std::uint64_t at = 0; at <= kPlayed && !player.Ended(); at += kStep) {
      player.LevelAt(at);
      if (at % (50 * kStep) == 0) {
        if (const auto block = player.TakeRomBlock(at)) {
          Require(block->size() <= image.size(), "a block taken whole comes from the image");
        }
      }
      const std::uint64_t now = player.PlayedTStates(at);
      Require(now >= played, "tape time only moves forward");
      played = now;
    }
  } catch (const TapeError&) {
    // libspectrum refused it: SimulateLoad answers not loadable
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  CheckWalk(image);
  Play(image);
  return 0;
}
