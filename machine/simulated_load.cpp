// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/simulated_load.h"

#include <algorithm>
#include <optional>

#include "machine/tape_player.h"
#include "machine/typist.h"
#include "machine/tzx_blocks.h"

namespace nibblewire::spectrum48 {
namespace {

// LD-BYTES and the edge routines it calls (LD-EDGE-2 at 0x05E3, LD-EDGE-1 at
// 0x05E7, LD-SAMPLE up to 0x0604): the ROM's only code that reads the tape.
constexpr std::uint16_t kRomTapeCodeStart = kLdBytes;
constexpr std::uint16_t kRomTapeCodeEnd = 0x0605;
// How deep below LD-BYTES' own frame an edge routine's read may lie:
// LD-BYTES calls LD-EDGE-2, which calls LD-EDGE-1.
constexpr int kLdBytesDepth = 3;
constexpr std::uint64_t kSettleTStates = kTStatesPerSecond;  // after the tape's end
constexpr int kDeliveryFrames = 100;                         // two seconds
constexpr std::uint64_t kBootFrames = 500;

// The tape played into the machine, and who reads it.
class TapeReader : public TapeSignal {
 public:
  TapeReader(Spectrum48& spectrum, TapePlayer& player) : spectrum_(spectrum), player_(player) {}

  bool EarAt(std::uint64_t tstate) override {
    const bool level = player_.LevelAt(tstate);
    if (player_.Playing() && OwnRead(spectrum_.Register(regPC))) ++own_reads_;
    return level;
  }
  Steady SteadyFrom(std::uint64_t tstate) override { return {player_.LevelAt(tstate), player_.SteadyUntil()}; }
  void CountReads(std::uint64_t count, std::uint16_t pc) override {
    if (player_.Playing() && OwnRead(pc)) own_reads_ += count;
  }
  std::optional<std::span<const std::uint8_t>> TakeRomBlock(std::uint64_t tstate) override {
    auto block = player_.TakeRomBlock(tstate);
    if (block) ++trapped_blocks_;
    return block;
  }
  std::uint64_t own_reads() const { return own_reads_; }
  std::uint64_t trapped_blocks() const { return trapped_blocks_; }

 private:
  // Code in RAM reads the tape with a loader of its own; in the ROM, only its
  // tape code reads the tape (the rest scans the keyboard), and that code is
  // the ROM's loader only inside a call of LD-BYTES, whose frame holds the
  // SA/LD-RET that it stacks first. A loop that calls the edge routines
  // itself has its own return address there.
  bool OwnRead(std::uint16_t pc) const {
    if (pc >= kRomSize) return true;
    if (pc < kRomTapeCodeStart || pc >= kRomTapeCodeEnd) return false;
    std::uint16_t sp = spectrum_.Register(regSP);
    for (int depth = 0; depth < kLdBytesDepth; ++depth, sp = static_cast<std::uint16_t>(sp + 2)) {
      const auto stacked =
          static_cast<std::uint16_t>(spectrum_.Peek(sp) | spectrum_.Peek(static_cast<std::uint16_t>(sp + 1)) << 8);
      if (stacked == kSaLdReturn) return false;
      if (stacked >= kRomSize) return true;
    }
    return true;
  }

  Spectrum48& spectrum_;
  TapePlayer& player_;
  std::uint64_t own_reads_ = 0;
  std::uint64_t trapped_blocks_ = 0;
};

void TakeState(const Spectrum48& spectrum, SimulatedLoad& load) {
  load.registers = spectrum.Registers();
  const auto memory = spectrum.Memory();
  std::copy(memory.begin() + kRomSize, memory.end(), load.ram.begin());
  load.border = spectrum.Border();
  load.tstates = spectrum.counters().tstates;
}

// Why the image cannot be played at all, before any machine runs.
std::optional<std::string> ImageFault(std::span<const std::uint8_t> image) {
  const TzxBlocks tzx = ReadTzxBlocks(image);
  if (tzx.cut_short) return "the tape is cut short";
  if (!tzx.tzx) {
    try {
      ParseTap(image);
    } catch (const std::runtime_error&) {
      return "the tape is cut short";
    }
  }
  return std::nullopt;
}

class Run {
 public:
  Run(const SimulatedLoadOptions& options, SimulatedLoad& load) : options_(options), load_(load) {}

  void Load(std::span<const std::uint8_t> image) {
    if (const auto fault = ImageFault(image)) return Fail(*fault);
    std::optional<TapePlayer> player;
    try {
      player.emplace(image);
    } catch (const TapeError& error) {
      load_.unplayable = true;
      return Fail(std::string("the tape cannot be played: ") + error.what());
    }
    if (player->BlockCount() == 0) return Fail("the tape holds no blocks");
    Spectrum48 spectrum(options_.rom);
    spectrum.SetRunAhead(options_.run_ahead);
    if (!spectrum.RunUntilWaitingForKey(kBootFrames)) return Fail("the ROM never reached its editor");
    TapeReader reader(spectrum, *player);
    try {
      Typist typist(spectrum);
      typist.Type(player->FirstHeaderIsBytes() ? "LOAD \"\" CODE" : "LOAD \"\"");
      spectrum.SetContention(Contention::Applied);
      spectrum.PlayTape(&reader);
      player->Start(spectrum.counters().tstates);
      typist.Enter();
    } catch (const TypingError& error) {
      return Fail(std::string("LOAD \"\" cannot be typed: ") + error.what());
    }
    spectrum_ = &spectrum;
    player_ = &*player;
    Play(reader);
    load_.tape_tstates = player->PlayedTStates(spectrum.counters().tstates);
    load_.own_reads = reader.own_reads();
    load_.trapped_blocks = reader.trapped_blocks();
    TakeState(spectrum, load_);
    spectrum.PlayTape(nullptr);
  }

 private:
  void Fail(std::string reason) {
    load_.path = LoadPath::NotLoadable;
    load_.reason = std::move(reason);
  }

  std::uint64_t Now() const { return spectrum_->counters().tstates; }

  // One frame, the tape moved on to its end even while nothing reads it;
  // false, with the reason, on what a 48K cannot load. Frame by frame is
  // soon enough for each: a HALT with interrupts off never ends, a paging
  // write is counted, and the tape keeps the T-state at which it ended.
  bool Frame() {
    spectrum_->RunFrame();
    player_->LevelAt(Now());
    if (spectrum_->counters().paging_writes != 0) {
      Fail("needs a 128K machine");
      return false;
    }
    if (spectrum_->Halted() && spectrum_->Register(regIFF1) == 0) {
      Fail("ran into a HALT with interrupts off");
      return false;
    }
    if (!player_->error().empty()) {
      load_.unplayable = player_->Unplayable();
      Fail(player_->error());
      return false;
    }
    return true;
  }

  void Play(const TapeReader& reader) {
    const std::uint64_t give_up = Now() + options_.max_tstates;
    while (!player_->Ended()) {
      if (Now() >= give_up) return Fail("never finished loading");
      if (!Frame()) return;
    }
    const std::uint64_t settled = player_->EndTState() + kSettleTStates;
    while (Now() < settled) {
      if (!Frame()) return;
    }
    if (reader.own_reads() == 0) {
      load_.path = LoadPath::RomBlocks;
      return;
    }
    Deliver();
  }

  // At an instruction boundary, then frame by frame, until the state may go.
  void Deliver() {
    std::string why_not;
    for (int frame = 0;; ++frame) {
      if (!options_.deliverable || options_.deliverable(spectrum_->Registers(), spectrum_->Memory(), why_not)) {
        load_.path = LoadPath::OwnLoader;
        return;
      }
      if (frame == kDeliveryFrames) return Fail(why_not.empty() ? "not deliverable" : "not deliverable: " + why_not);
      if (!Frame()) return;
    }
  }

  const SimulatedLoadOptions& options_;
  SimulatedLoad& load_;
  Spectrum48* spectrum_ = nullptr;
  TapePlayer* player_ = nullptr;
};

}  // namespace

bool NeedsSimulation(std::span<const std::uint8_t> image) {
  const TzxBlocks tzx = ReadTzxBlocks(image);
  return std::any_of(tzx.blocks.begin(), tzx.blocks.end(),
                     [](const TzxBlock& block) { return block.signal && !block.rom_timed; });
}

SimulatedLoad SimulateLoad(std::span<const std::uint8_t> image, const SimulatedLoadOptions& options) {
  SimulatedLoad load;
  Run(options, load).Load(image);
  return load;
}

}  // namespace nibblewire::spectrum48
