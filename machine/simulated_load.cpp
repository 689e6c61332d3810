#include "machine/simulated_load.h"

#include <algorithm>

#include "machine/tzx_blocks.h"

namespace nibblewire::spectrum48 {

bool NeedsSimulation(std::span<const std::uint8_t> image) {
  const TzxBlocks tzx = ReadTzxBlocks(image);
  return std::any_of(tzx.blocks.begin(), tzx.blocks.end(),
                     [](const TzxBlock& block) { return block.signal && !block.rom_timed; });
}

SimulatedLoad SimulateLoad(std::span<const std::uint8_t>, const SimulatedLoadOptions&) {
  SimulatedLoad load;
  load.reason = "the simulated load is not built yet";
  return load;
}

}  // namespace nibblewire::spectrum48
