// SPDX-License-Identifier: GPL-3.0-or-later
// The byte link against a simulated Spectrum that answers every read at once:
// bytes per second through ReceiveByte and SendByte, port accesses per byte
// beside the handshake's minimum of 9 (5 writes, 4 reads), and the link's
// speed as a share of a replay of the same 9 accesses with no decisions in
// it, measured side by side in the same iterations.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "link/nibble_link.h"
#include "spectrum_side/simulated_spectrum.h"

namespace nibblewire {
namespace {

constexpr std::size_t kBatch = 4096;
constexpr double kHandshakeAccesses = 9;

std::vector<std::uint8_t> BatchBytes() {
  std::vector<std::uint8_t> bytes(kBatch);
  for (std::size_t i = 0; i < kBatch; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return bytes;
}

// The accesses a server that knew the byte in advance would make, with no
// waiting loops: the fastest any server can be against this Spectrum.
void ReplayReceive(Port& port, std::uint8_t byte) {
  const auto high = static_cast<std::uint8_t>(byte >> 4), low = static_cast<std::uint8_t>(byte & 0x0F);
  port.WriteData(8);
  benchmark::DoNotOptimize(port.ReadStatus());
  port.WriteData(static_cast<std::uint8_t>(high + 16));
  benchmark::DoNotOptimize(port.ReadStatus());
  port.WriteData(high);
  benchmark::DoNotOptimize(port.ReadStatus());
  port.WriteData(static_cast<std::uint8_t>(low + 16));
  benchmark::DoNotOptimize(port.ReadStatus());
  port.WriteData(low);
}

void ReplaySend(Port& port, std::uint8_t byte) {
  const auto high = static_cast<std::uint8_t>(byte >> 4), low = static_cast<std::uint8_t>(byte & 0x0F);
  port.WriteData(high);
  benchmark::DoNotOptimize(port.ReadStatus());
  port.WriteData(static_cast<std::uint8_t>(high + 16));
  benchmark::DoNotOptimize(port.ReadStatus());
  port.WriteData(low);
  benchmark::DoNotOptimize(port.ReadStatus());
  port.WriteData(static_cast<std::uint8_t>(low + 16));
  benchmark::DoNotOptimize(port.ReadStatus());
  port.WriteData(low);
}

// One batch each way per iteration: the link's, then the replay's, on fresh
// Spectrums with the same script.
template <typename Link, typename Replay, typename Script>
void Measure(benchmark::State& state, Link link, Replay replay, Script script) {
  using Clock = std::chrono::steady_clock;
  const std::vector<std::uint8_t> bytes = BatchBytes();
  Clock::duration link_time{}, replay_time{};
  double accesses = 0, moved = 0;
  for (auto _ : state) {
    SimulatedSpectrum for_link, for_replay;
    script(for_link, bytes);
    script(for_replay, bytes);
    const auto start = Clock::now();
    for (std::uint8_t byte : bytes) link(for_link, byte);
    const auto middle = Clock::now();
    for (std::uint8_t byte : bytes) replay(for_replay, byte);
    replay_time += Clock::now() - middle;
    link_time += middle - start;
    accesses += static_cast<double>(for_link.writes() + for_link.reads());
    moved += kBatch;
  }
  const double link_seconds = std::chrono::duration<double>(link_time).count();
  const double replay_seconds = std::chrono::duration<double>(replay_time).count();
  state.counters["link_bytes_per_s"] = moved / link_seconds;
  state.counters["replay_bytes_per_s"] = moved / replay_seconds;
  state.counters["link_share_of_replay"] = replay_seconds / link_seconds;
  state.counters["accesses_per_byte"] = accesses / moved;
  state.counters["accesses_over_minimum"] = accesses / moved / kHandshakeAccesses;
}

void BM_ReceiveByte(benchmark::State& state) {
  Measure(
      state,
      [&state](SimulatedSpectrum& spectrum, std::uint8_t byte) {
        if (ReceiveByte(spectrum, ReceiveMode::DataMode) != byte) state.SkipWithError("a byte was changed");
      },
      ReplayReceive, [](SimulatedSpectrum& spectrum, const std::vector<std::uint8_t>& bytes) { spectrum.Send(bytes); });
}
BENCHMARK(BM_ReceiveByte);

void BM_SendByte(benchmark::State& state) {
  Measure(
      state, [](SimulatedSpectrum& spectrum, std::uint8_t byte) { SendByte(spectrum, byte); }, ReplaySend,
      [](SimulatedSpectrum& spectrum, const std::vector<std::uint8_t>& bytes) { spectrum.Receive(bytes.size()); });
}
BENCHMARK(BM_SendByte);

}  // namespace
}  // namespace nibblewire

BENCHMARK_MAIN();
