// SPDX-License-Identifier: GPL-3.0-or-later
// An idle nibblewire-virtual process: the processor time it takes while it
// waits 10 s for a letter, as a share of one core over the same wall time
// (target: at most 1 %), and the time from the Spectrum's first nibble to the
// server's echo after idle spells long enough for it to sleep, against the
// target of 1 ms and beside the time a bare process takes to run again when
// woken from a futex in the same way (what the machine's scheduler costs,
// which no server can beat). Then nibblewire-client waiting 5 s for that
// server while it is stopped: its share of a core, against the same 1 % and
// beside the idle server's. Both sides of each comparison come from one run.
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "port/virtual_cable.h"
#include "spectrum_side/cable_spectrum.h"
#include "tests/support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using nibblewire::testing::ProcessorSeconds;

// The first nibble of a letter shown with strobe 0, then the wait for the
// server's echo (its strobe set); the letter is then finished as Q.
double EchoMicroseconds(nibblewire::CableFile& cable) {
  const auto start = Clock::now();
  cable.Store(nibblewire::kCableStatusByte, 5 << 3);  // high nibble of 'Q', strobe 0
  cable.WakeSleepingServer();
  while ((cable.Load(nibblewire::kCableDataByte) & 0x10) == 0) {
  }
  const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  cable.Store(nibblewire::kCableStatusByte, 0x80 | 5 << 3);
  while ((cable.Load(nibblewire::kCableDataByte) & 0x10) != 0) {
  }
  cable.Store(nibblewire::kCableStatusByte, 1 << 3);  // low nibble 1
  while ((cable.Load(nibblewire::kCableDataByte) & 0x10) == 0) {
  }
  cable.Store(nibblewire::kCableStatusByte, 0x80 | 1 << 3);
  return micros;
}

// A child that sleeps on a futex and answers each wake-up at once: the
// microseconds from the wake to its answer, after the same idle spells.
std::vector<double> BareWakeMicroseconds(int times) {
  void* shared = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  auto* word = static_cast<std::uint32_t*>(shared);
  auto* answer = word + 16;
  const pid_t child = ::fork();
  if (child == 0) {
    for (std::uint32_t seen = 0; seen < static_cast<std::uint32_t>(times);) {
      ::syscall(SYS_futex, word, FUTEX_WAIT, seen, nullptr, nullptr, 0);
      seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
      __atomic_store_n(answer, seen, __ATOMIC_SEQ_CST);
    }
    ::_exit(0);
  }
  std::vector<double> micros;
  for (int i = 1; i <= times; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    __atomic_store_n(word, static_cast<std::uint32_t>(i), __ATOMIC_SEQ_CST);
    ::syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
    while (__atomic_load_n(answer, __ATOMIC_SEQ_CST) != static_cast<std::uint32_t>(i)) {
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  ::waitpid(child, nullptr, 0);
  ::munmap(shared, 4096);
  std::sort(micros.begin(), micros.end());
  return micros;
}

#ifdef NIBBLEWIRE_CLIENT_PROGRAM
// nibblewire-client cat while the server is stopped: the share of a core
// it takes over 5 s of the wait, once past its tight polling; the server
// then goes on and the client ends.
double WaitingClientShare(pid_t server, const fs::path& cable_path) {
  ::kill(server, SIGSTOP);
  const pid_t client = nibblewire::testing::SpawnChild(
      {NIBBLEWIRE_CLIENT_PROGRAM, "--cable", cable_path.string(), "--timeout", "60", "cat"}, {{}, "/dev/null", {}});
  double share = 1;
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpu_before = ProcessorSeconds(client);
    const auto wall_before = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    share = (ProcessorSeconds(client) - cpu_before) / std::chrono::duration<double>(Clock::now() - wall_before).count();
  }
  ::kill(server, SIGCONT);
  nibblewire::testing::AwaitChild(client, std::chrono::seconds(70));
  return share;
}
#endif

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("nibblewire-idle-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "root");
  const fs::path cable_path = dir / "cable";
  int status_code = 0;
  {
    // One Spectrum side at a time: this one starts the server and ends it.
    std::optional<nibblewire::CableSpectrum> spectrum(std::in_place, cable_path, std::chrono::seconds(10));
    const pid_t pid = nibblewire::testing::SpawnChild({NIBBLEWIRE_VIRTUAL_PROGRAM, cable_path.string()},
                                                      {dir / "root", "/dev/null", {}});
    spectrum->SendByte('Q');  // started and serving
    spectrum.reset();

    std::optional<nibblewire::CableFile> cable(std::in_place, cable_path, nibblewire::CableFile::Missing::Fail);
    cable->AttachSpectrum();
    // Idle: 10 s with nothing on the cable.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpu_before = ProcessorSeconds(pid);
    const auto wall_before = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double cpu = ProcessorSeconds(pid) - cpu_before;
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();

    // Echo after idle spells of 200 ms, well past the server's spin.
    std::vector<double> echoes;
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      echoes.push_back(EchoMicroseconds(*cable));
    }
    std::sort(echoes.begin(), echoes.end());
    const double median = echoes[echoes.size() / 2], worst = echoes.back();

    std::printf("idle server: %.3f s of processor time in %.1f s: %.2f %% of a core (target: at most 1 %%)\n", cpu,
                wall, 100 * cpu / wall);
    std::printf("first nibble to echo after 200 ms idle, 40 times: median %.0f us, worst %.0f us: "
                "%.2f of the 1 ms target at worst\n",
                median, worst, worst / 1000);
    const std::vector<double> bare = BareWakeMicroseconds(40);
    std::printf("a bare process woken the same way: median %.0f us, worst %.0f us: the echo takes %.2f times "
                "its median\n",
                bare[bare.size() / 2], bare.back(), median / bare[bare.size() / 2]);
    cable.reset();
    status_code = cpu / wall <= 0.01 ? 0 : 1;
#ifdef NIBBLEWIRE_CLIENT_PROGRAM
    const double client_share = WaitingClientShare(pid, cable_path);
    std::printf("client waiting 5 s for a stopped server: %.2f %% of a core (target: at most 1 %%), %.1f times the "
                "idle server's share\n",
                100 * client_share, client_share / (cpu / wall));
    if (client_share > 0.01) status_code = 1;
#endif
    spectrum.emplace(cable_path, std::chrono::seconds(10));
    spectrum->SendByte('X');
    nibblewire::testing::AwaitChild(pid, std::chrono::seconds(20));
  }
  fs::remove_all(dir);
  return status_code;
}
