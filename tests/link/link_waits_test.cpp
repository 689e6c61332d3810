// SPDX-License-Identifier: GPL-3.0-or-later
// Proves that every wait of the link, not only the wait for a letter, rests
// between polls once it has lasted 50 ms, so that a Spectrum that stops (or
// no cable at all: the Busy line floats high, strobe 0 with nibble 15 in the
// middle of a byte) costs the server next to no processor time; and that an
// answer within the first 50 ms is met by the tight loop, without a rest.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/nibble_link.h"
#include "spectrum_side/simulated_spectrum.h"

namespace nibblewire {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t Strobe0(std::uint8_t nibble) { return static_cast<std::uint8_t>(nibble << 3); }
constexpr std::uint8_t Strobe1(std::uint8_t nibble) { return static_cast<std::uint8_t>(0x80 | nibble << 3); }

// A Spectrum that stops: after its script it shows one status for ever,
// until the test ends the wait (the next read throws). Its rests are counted
// and last as long as a real port's.
class StoppedSpectrum final : public Port {
 public:
  StoppedSpectrum(std::vector<std::uint8_t> script, std::uint8_t for_ever)
      : script_(std::move(script)), for_ever_(for_ever) {}
  void WriteData(std::uint8_t) override {}
  std::uint8_t ReadStatus() override {
    if (end_.load(std::memory_order_relaxed)) throw LinkStalled();
    return next_ < script_.size() ? script_[next_++] : for_ever_;
  }
  void Pause(std::uint8_t status) override {
    pauses_.fetch_add(1, std::memory_order_relaxed);
    Port::Pause(status);
  }
  void End() { end_ = true; }
  int pauses() const { return pauses_.load(); }

 private:
  std::vector<std::uint8_t> script_;
  std::uint8_t for_ever_;
  std::size_t next_ = 0;
  std::atomic<bool> end_{false};
  std::atomic<int> pauses_{0};
};

double ThreadProcessorSeconds(std::thread& thread) {
  clockid_t clock;
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return -1;
  timespec time{};
  clock_gettime(clock, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

TEST(LinkWaits, EveryWaitRestsBetweenPollsAfterFiftyMilliseconds) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> script;
    std::uint8_t for_ever;
    std::function<void(Port&)> wait;
  };
  const auto letter = [](Port& port) { ReceiveByte(port, ReceiveMode::CommandMode); };
  const auto data = [](Port& port) { ReceiveByte(port, ReceiveMode::DataMode); };
  const auto send = [](Port& port) { SendByte(port, 0xA5); };
  const Case cases[] = {
      {"a letter awaited from an idle Spectrum", {}, Strobe1(0), letter},
      {"no cable: Busy floats high, strobe 0 and nibble 15 for ever", {}, Strobe0(15), letter},
      {"a byte whose low nibble never comes", {Strobe0(5), Strobe1(5)}, Strobe1(5), data},
      {"a byte sent and never echoed", {}, Strobe1(0), send},
      {"a nibble sent, echoed and never taken", {}, Strobe0(10), send},
  };
  // All cases at once, each on its own thread, so that the suite waits
  // their time once.
  std::vector<std::unique_ptr<StoppedSpectrum>> ports;
  std::vector<std::thread> threads;
  for (const Case& c : cases) {
    ports.push_back(std::make_unique<StoppedSpectrum>(c.script, c.for_ever));
    threads.emplace_back([port = ports.back().get(), wait = c.wait] {
      try {
        wait(*port);
      } catch (const LinkStalled&) {
      }
    });
  }
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  std::vector<double> processor;
  for (std::thread& thread : threads) processor.push_back(ThreadProcessorSeconds(thread));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& port : ports) port->End();
  for (std::thread& thread : threads) thread.join();

  for (std::size_t i = 0; i < ports.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_GT(ports[i]->pauses(), 0) << "the wait never rested";
    // A spinning wait takes the whole of a core; a resting one its first
    // 50 ms and a sliver of the rest.
    EXPECT_LT(processor[i], 0.35 * wall) << processor[i] << " s of processor time in " << wall << " s";
  }
}

// A Spectrum that shows nothing (strobe 1) for its first 20 ms, then
// answers as the rules say.
class LateSpectrum final : public Port {
 public:
  explicit LateSpectrum(std::vector<std::uint8_t> bytes) { spectrum_.Send(std::move(bytes)); }
  void WriteData(std::uint8_t value) override { spectrum_.WriteData(value); }
  std::uint8_t ReadStatus() override {
    return Clock::now() < answer_at_ ? Strobe1(0) : spectrum_.ReadStatus();
  }
  void Pause(std::uint8_t) override { ++pauses_; }
  int pauses() const { return pauses_; }

 private:
  SimulatedSpectrum spectrum_;
  Clock::time_point answer_at_ = Clock::now() + std::chrono::milliseconds(20);
  int pauses_ = 0;
};

TEST(LinkWaits, AnAnswerWithinFiftyMillisecondsMeetsTheTightLoop) {
  LateSpectrum port({'Q'});
  EXPECT_EQ(ReceiveByte(port, ReceiveMode::CommandMode), 'Q');
  EXPECT_EQ(port.pauses(), 0);
}

}  // namespace
}  // namespace nibblewire
