// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the Spectrum side's recovery against the whole server, run in a
// thread of its own on a cable of two shared bytes: a Spectrum side that
// dies at a random point of any exchange (a long load, a save, a listing, a
// name) and starts again brings the link back in step, and the next request
// gets exactly its answer. Also the cases a probe must tell apart: a server
// that waits for a letter, one that sends runs of the nibble 8, and one
// that takes a count.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dos/file_error.h"
#include "link/nibble_link.h"
#include "server/command_loop.h"
#include "spectrum_side/byte_endpoint.h"
#include "spectrum_side/request_client.h"
#include "spectrum_side/simulated_spectrum.h"
#include "spectrum_side/spectrum_handshake.h"
#include "tests/support/tap_builder.h"
#include "tests/support/temp_root.h"

namespace nibblewire {
namespace {

using testing::Bytes;
using testing::TapBlock;
using testing::TempRoot;
using Clock = std::chrono::steady_clock;

constexpr auto kGiveUp = std::chrono::seconds(20);
// The server's thread polls without sleeping: shorter probes do, and cost
// the runs of 8 little.
constexpr SpectrumRecovery::Times kTimes{std::chrono::milliseconds(20), std::chrono::milliseconds(5),
                                         std::chrono::microseconds(2)};

struct Stopped : std::runtime_error {
  Stopped() : std::runtime_error("the test stopped the server") {}
};

// The two register bytes of a cable, shared by the server's thread and the
// test's Spectrum side.
struct SharedCable {
  std::atomic<std::uint8_t> data{8};  // the PC waits for a byte
  std::atomic<std::uint8_t> status{SpectrumHandshake::kIdleStatus};
  std::atomic<bool> stop{false};
};

class SharedCablePort final : public Port {
 public:
  explicit SharedCablePort(SharedCable& cable) : cable_(cable) {}
  void WriteData(std::uint8_t value) override { cable_.data.store(value); }
  std::uint8_t ReadStatus() override {
    if (cable_.stop.load(std::memory_order_relaxed)) throw Stopped();
    return cable_.status.load();
  }

 private:
  SharedCable& cable_;
};

// The PC's side in a thread, on the shared cable: the whole server, or a
// run of link calls. Stopped (not ended) by the destructor when a test left
// it waiting.
class PcThread {
 public:
  explicit PcThread(std::function<void(Port&)> run) {
    thread_ = std::thread([this, run = std::move(run)] {
      SharedCablePort port(cable);
      try {
        run(port);
      } catch (const Stopped&) {
      } catch (const FileError& error) {
        failure = FormatRuntimeError(error);
      }
    });
  }
  ~PcThread() {
    cable.stop = true;
    thread_.join();
  }
  PcThread(const PcThread&) = delete;
  PcThread& operator=(const PcThread&) = delete;

  SharedCable cable;
  std::string failure;  // the run-time report of a server that ended on one

 private:
  std::thread thread_;
};

void RunWholeServer(const TempRoot& root, Port& port) {
  Console console(stdout, false);
  RunServer({nullptr, root.path(), [&port](std::uint16_t) { return std::make_unique<BorrowedPort>(port); },
             &console});
}

// Plays a script on the cable; gives up after `changes` changes of the
// Spectrum's lines (a side that dies there) or when the script is done.
// Returns false when the server stopped answering.
bool Play(SharedCable& cable, SpectrumHandshake& spectrum, std::size_t changes = SIZE_MAX) {
  const auto deadline = Clock::now() + kGiveUp;
  std::uint8_t shown = cable.status.load();
  std::size_t changed = 0;
  while (!spectrum.Finished() && changed < changes) {
    const std::uint8_t status = spectrum.Step(cable.data.load());
    if (status != shown) {
      cable.status.store(status);
      shown = status;
      ++changed;
    }
    if (Clock::now() > deadline) return false;
  }
  return true;
}

// A Spectrum side that starts again: idle lines, then the recovery.
bool Recover(SharedCable& cable) {
  cable.status.store(SpectrumHandshake::kIdleStatus);
  SpectrumRecovery recovery(kTimes);
  const auto deadline = Clock::now() + kGiveUp;
  while (!recovery.Finished()) {
    cable.status.store(recovery.Step(cable.data.load(), Clock::now().time_since_epoch()));
    if (Clock::now() > deadline) return false;
  }
  return true;
}

// The request client's scripted endpoint here: it writes each request into
// a handshake script, which the test then plays on the cable, or cuts short.
class HandshakeScript final : public ByteEndpoint {
 public:
  explicit HandshakeScript(SpectrumHandshake& spectrum) : spectrum_(spectrum) {}
  void Send(std::span<const std::uint8_t> bytes) override { spectrum_.Send(bytes); }
  std::vector<std::uint8_t> Receive(std::size_t count) override {
    spectrum_.Receive(count);
    return {};
  }
  bool Live() const override { return false; }

 private:
  SpectrumHandshake& spectrum_;
};

// O CHECK.TAP, then L of its one block: the bytes that must come back.
Bytes LoadCheckBlock(SharedCable& cable) {
  SpectrumHandshake spectrum;
  HandshakeScript script(spectrum);
  RequestClient client(script);
  client.Open("CHECK");
  client.Load(5);
  if (!Play(cable, spectrum)) return {};
  return spectrum.TakeReceived();
}

const Bytes kCheckData = {'c', 'h', 'e', 'c', 'k'};

// The exchanges a Spectrum side may die in, each from its letter on.
enum class Exchange { LoadLongBlock, Save, Listing, Open, Snapshot };

SpectrumHandshake ScriptOf(Exchange exchange, const Bytes& long_block_data) {
  SpectrumHandshake spectrum;
  HandshakeScript script(spectrum);
  RequestClient client(script);
  switch (exchange) {
    case Exchange::LoadLongBlock:
      client.Open("GAME");
      client.Load(static_cast<std::uint16_t>(long_block_data.size()));
      break;
    case Exchange::Save:
      client.Open("SAVED");
      // The count of 1024 data bytes, then the block as a TAP file holds it,
      // its length first.
      client.Save(1024, TapBlock(0xFF, testing::PatternBytes(1024, 3)));
      break;
    case Exchange::Listing: {
      // D by hand: the client takes a listing whole, this Spectrum only its
      // first 60 bytes.
      const std::string mask = "*.*";
      spectrum.Send('D');
      spectrum.Send(Bytes{static_cast<std::uint8_t>(mask.size()), 0});
      spectrum.Send(Bytes(mask.begin(), mask.end()));
      spectrum.Receive(60);
      break;
    }
    case Exchange::Open:
      client.Open("A-LONGER-NAME-THAN-MOST");
      break;
    case Exchange::Snapshot:
      client.Open("GAME.SNA");
      client.Snapshot();
      break;
  }
  return spectrum;
}

TEST(LinkRecovery, ASpectrumSideThatDiesAnywhereAndStartsAgainIsBackInStep) {
  TempRoot root;
  // A block whose bytes hold every nibble, 8 among them in runs.
  Bytes long_data = testing::PatternBytes(3000, 7);
  for (std::size_t i = 100; i < 140; ++i) long_data[i] = 0x88;
  root.WriteFile("GAME.TAP", TapBlock(0xFF, long_data));
  root.WriteFile("CHECK.TAP", TapBlock(0xFF, kCheckData));
  Bytes sna(49179, 0);
  for (std::size_t i = 27; i < sna.size(); ++i) sna[i] = static_cast<std::uint8_t>(i * 7);
  sna[23] = 0x00;  // SP 0x8000
  sna[24] = 0x80;
  root.WriteFile("GAME.SNA", sna);
  const Bytes check_block = TapBlock(0xFF, kCheckData);
  const Bytes expected(check_block.begin() + 2, check_block.end());

  PcThread server([&root](Port& port) { RunWholeServer(root, port); });
  std::mt19937 random(15);
  const Exchange exchanges[] = {Exchange::LoadLongBlock, Exchange::Save, Exchange::Listing, Exchange::Open,
                                Exchange::Snapshot};
  for (const Exchange exchange : exchanges) {
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE("exchange " + std::to_string(static_cast<int>(exchange)) + ", round " + std::to_string(round));
      SpectrumHandshake spectrum = ScriptOf(exchange, long_data);
      // Dies early, in the middle, or anywhere: the first nibbles matter most.
      const std::size_t changes = round < 4 ? std::uniform_int_distribution<std::size_t>(1, 40)(random)
                                            : std::uniform_int_distribution<std::size_t>(1, 20000)(random);
      ASSERT_TRUE(Play(server.cable, spectrum, changes));
      ASSERT_TRUE(Recover(server.cable)) << "the recovery did not end" << server.failure;
      ASSERT_EQ(LoadCheckBlock(server.cable), expected) << "the next request is not answered in step" << server.failure;
    }
  }
  SpectrumHandshake quit;
  HandshakeScript script(quit);
  RequestClient(script).Quit();
  ASSERT_TRUE(Play(server.cable, quit));
}

}  // namespace
}  // namespace nibblewire

namespace nibblewire {
namespace {

// The letter that the PC takes after its link calls, once the recovery has ended.
std::uint8_t LetterAfterRecovery(PcThread& pc, std::atomic<int>& letter) {
  if (!Recover(pc.cable)) return 0;
  SpectrumHandshake spectrum;
  spectrum.Send('Q');
  if (!Play(pc.cable, spectrum)) return 0;
  const auto deadline = Clock::now() + kGiveUp;
  while (letter.load() < 0 && Clock::now() < deadline) std::this_thread::yield();
  return static_cast<std::uint8_t>(letter.load());
}

TEST(LinkRecovery, ProbesTellAWaitingServerFromOneThatSendsEightsOrTakesACount) {
  {
    SCOPED_TRACE("waiting for a letter: two probes, nothing taken");
    std::atomic<int> letter{-1};
    PcThread pc([&letter](Port& port) { letter = ReceiveByte(port, ReceiveMode::CommandMode); });
    EXPECT_EQ(LetterAfterRecovery(pc, letter), 'Q');
  }
  {
    SCOPED_TRACE("sending runs of the nibble 8, then waiting for a letter");
    std::atomic<int> letter{-1};
    const Bytes sent = {0x88, 0x88, 0x88, 0x88, 0xF8, 0x88, 0x18, 0x81, 0x08};
    PcThread pc([&](Port& port) {
      for (std::uint8_t byte : sent) SendByte(port, byte);
      letter = ReceiveByte(port, ReceiveMode::CommandMode);
    });
    EXPECT_EQ(LetterAfterRecovery(pc, letter), 'Q');
  }
  {
    SCOPED_TRACE("taking a count in data mode: 65535");
    std::atomic<int> letter{-1};
    std::atomic<int> count{-1};
    PcThread pc([&](Port& port) {
      const int low = ReceiveByte(port, ReceiveMode::DataMode);
      count = low | ReceiveByte(port, ReceiveMode::DataMode) << 8;
      letter = ReceiveByte(port, ReceiveMode::CommandMode);
    });
    EXPECT_EQ(LetterAfterRecovery(pc, letter), 'Q');
    EXPECT_EQ(count.load(), 0xFFFF);
  }
}

}  // namespace
}  // namespace nibblewire
