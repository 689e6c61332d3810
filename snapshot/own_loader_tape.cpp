// SPDX-License-Identifier: GPL-3.0-or-later
#include "snapshot/own_loader_tape.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/simulated_load.h"
#include "snapshot/loaded_state_image.h"
#include "snapshot/snapshot_delivery.h"
#include "state/server_state.h"

namespace nibblewire {
namespace {

namespace machine = spectrum48;

// The first block of a .TZX follows its 10-byte header.
constexpr std::int32_t kFirstBlock = 10;

// The head is before the first block: just opened, rewound after the last
// block, or left at the end by a save.
bool AtTapeStart(std::int32_t head, std::int32_t size) { return head < kFirstBlock || head >= size; }

bool SameFile(const TapeFinding& finding, const std::optional<HostStamp>& stamp, std::int32_t size) {
  if (finding.size != size) return false;
  return stamp ? finding.stamp.SameAs(*stamp) : true;
}

// The whole image through the CurrentTape's own file, its head left where it was.
std::vector<std::uint8_t> ReadImage(DosFile& file, std::int32_t size) {
  const std::int32_t head = file.Position();
  std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
  file.Seek(0);
  file.Read(image);
  file.Seek(head);
  return image;
}

std::string SimulationSummary(const machine::SimulatedLoad& load, std::chrono::steady_clock::duration spent) {
  char text[96];
  const double tape_seconds = static_cast<double>(load.tape_tstates) / static_cast<double>(machine::kTStatesPerSecond);
  const double pc_seconds = std::chrono::duration<double>(spent).count();
  std::snprintf(text, sizeof text, "%.1f s of tape run in %.2f s", tape_seconds, pc_seconds);
  return text;
}

// Runs the image on the emulated 48K and says which path it takes.
void Simulate(ServerState& state, std::span<const std::uint8_t> image, TapeFinding& finding) {
  TapeMachine& tape_machine = state.machine;
  finding.simulated = true;
  if (tape_machine.rom.empty()) {
    finding.path = TapePath::NotLoadable;
    finding.reason = tape_machine.problem;
    WriteServerLine(state, "cannot run a tape with its own loader: " + tape_machine.problem);
    return;
  }
  const MachineRom rom = JudgeMachineRom(tape_machine.rom);
  machine::SimulatedLoadOptions options;
  options.rom = tape_machine.rom;
  if (tape_machine.max_tstates != 0) options.max_tstates = tape_machine.max_tstates;
  options.deliverable = [rom](const machine::CpuRegisters& cpu, std::span<const std::uint8_t, 0x10000>,
                              std::string& why_not) {
    const ImageRefusal refusal = LoadedStateRefusal(cpu, rom);
    if (refusal) why_not = RefusalText(*refusal);
    return !refusal;
  };
  ++tape_machine.simulations;
  const auto started = std::chrono::steady_clock::now();
  machine::SimulatedLoad load;
  try {
    load = machine::SimulateLoad(image, options);
  } catch (const std::exception& failure) {
    // The machine is not the server: whatever stops it, the server serves on.
    finding.path = TapePath::NotLoadable;
    finding.reason = std::string("the emulated 48K stopped: ") + failure.what();
    return;
  }
  const std::string summary = SimulationSummary(load, std::chrono::steady_clock::now() - started);
  switch (load.path) {
    case machine::LoadPath::RomBlocks:
      finding.path = TapePath::RomBlocks;
      finding.reason = "its program reads every block through the ROM's loader (" + summary + ")";
      return;
    case machine::LoadPath::NotLoadable:
      // A block that neither libspectrum nor the machine can play leaves
      // nothing judged: its ROM blocks go out as they always have, which
      // loads every tape that did load before.
      if (load.unplayable) {
        finding.path = TapePath::RomBlocks;
        finding.reason = "the emulated 48K cannot play it (" + load.reason + ")";
        return;
      }
      finding.path = TapePath::NotLoadable;
      finding.reason = load.reason + " (" + summary + ")";
      return;
    case machine::LoadPath::OwnLoader:
      break;
  }
  if (const ImageRefusal refusal = LoadedStateRefusal(load.registers, rom)) {
    finding.path = TapePath::NotLoadable;
    finding.reason = "not deliverable: " + std::string(RefusalText(*refusal));
    return;
  }
  BuildLoadedStateImage(state.TransferBuffer, load.registers, load.ram, load.border, tape_machine.rom);
  finding.path = TapePath::OwnLoader;
  finding.reason = "its program loads with its own loader (" + summary + ")";
  finding.image.assign(state.TransferBuffer.begin() + kImageFirst, state.TransferBuffer.begin() + kImageLast + 1);
}

// What the first L of the image finds; reads it whole, runs it when it needs that.
TapeFinding FindTapePath(ServerState& state, std::int32_t size, const std::optional<HostStamp>& stamp) {
  TapeFinding finding;
  if (stamp) finding.stamp = *stamp;
  finding.size = size;
  if (size > kLargestSimulatedImage) {
    finding.reason = "longer than 16 MiB: served block by block, never run";
    return finding;
  }
  const std::vector<std::uint8_t> image = ReadImage(state.CurrentTape.file, size);
  if (machine::NeedsSimulation(image)) Simulate(state, image, finding);
  return finding;
}

}  // namespace

bool LoadOwnLoaderTape(ServerState& state) {
  DosFile& file = state.CurrentTape.file;
  TapeFinding& finding = state.machine.finding;
  const std::int32_t size = file.Size();
  const std::optional<HostStamp> stamp = file.Stamp();
  if (!SameFile(finding, stamp, size)) {
    // A tape part-way through its blocks plays on as it was; a new finding
    // waits for the next L from its start.
    if (!AtTapeStart(file.Position(), size)) return false;
    finding = FindTapePath(state, size, stamp);
  }
  switch (finding.path) {
    case TapePath::RomBlocks:
      if (finding.simulated) state.note.outcome = "block by block: " + finding.reason;
      return false;
    case TapePath::OwnLoader:
      std::copy(finding.image.begin(), finding.image.end(), state.TransferBuffer.begin() + kImageFirst);
      DeliverSnapshot(state.port, state.TransferBuffer, Loadable::Yes);
      state.note.blocks = 5;
      state.note.outcome = "as a snapshot: " + finding.reason;
      return true;
    case TapePath::NotLoadable:
      DeliverSnapshot(state.port, state.TransferBuffer, Loadable::No);
      state.note.blocks = 2;
      state.note.outcome = "not loadable: " + finding.reason;
      return true;
  }
  return false;
}

}  // namespace nibblewire
