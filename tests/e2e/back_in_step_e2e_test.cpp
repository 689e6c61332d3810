// SPDX-License-Identifier: GPL-3.0-or-later
// Proves coming back in step with whole processes: nibblewire-client killed
// at random points of a long load or a save, and nibblewire-virtual killed
// in the middle of a load and started again; each time the next client's
// request gets exactly its answer.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "spectrum_side/cable_spectrum.h"
#include "tests/support/server_process.h"
#include "tests/support/tap_builder.h"
#include "tests/support/temp_root.h"

namespace nibblewire::testing {
namespace {

namespace fs = std::filesystem;
// Bounds each wait for a process to end, so a hung client or server shows up as a failed exit code
// check and not as an endless test.
constexpr std::chrono::seconds kTimeout(30);

// Each request runs as a client process of its own, so no state carries over between requests on
// the client side. The cable and the local files lie beside the served folder, outside what the
// server lists and opens.
class BackInStep : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes long_data = PatternBytes(40000, 5);
    for (std::size_t i = 1000; i < 1100; ++i) long_data[i] = 0x88;  // a run of nibbles 8
    root.WriteFile("GAME.TAP", TapBlock(0xFF, long_data));
    root.WriteFile("CHECK.TAP", check_tape);
    WriteLocal("big.tap", TapBlock(0xFF, PatternBytes(30000, 6)));
  }
  fs::path Cable() const { return root.path().parent_path() / "cable"; }
  fs::path Local(const std::string& name) const { return root.path().parent_path() / name; }
  void WriteLocal(const std::string& name, const Bytes& bytes) const {
    std::FILE* file = std::fopen(Local(name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  // Gives the client's exit code. An empty result never equals 0, so comparing with 0 also catches
  // a client without one.
  std::optional<int> Client(const std::vector<std::string>& commands) {
    std::vector<std::string> arguments = {"--cable", Cable().string(), "--timeout", "10"};
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    ServerProcess client(NIBBLEWIRE_CLIENT_PROGRAM, arguments, root.path());
    return client.Wait(kTimeout);
  }
  // The next request after whatever came before: CHECK.TAP's one block, whole.
  void ExpectTheNextRequestAnswered() {
    // A copy left by an earlier round would match even if this load wrote nothing.
    fs::remove(Local("check-out.tap"));
    // The length counts data bytes only: 5 here, while the tape compared below has 9, with two
    // length bytes, the flag and the checksum.
    EXPECT_EQ(Client({"open", "check", "load", "--length", "5", "-o", Local("check-out.tap").string()}), 0);
    std::vector<unsigned char> got;
    if (std::FILE* file = std::fopen(Local("check-out.tap").c_str(), "rb")) {
      // The int keeps EOF apart from the byte 0xFF, which is this tape's flag.
      for (int c; (c = std::fgetc(file)) != EOF;) got.push_back(static_cast<unsigned char>(c));
      std::fclose(file);
    }
    EXPECT_EQ(got, check_tape) << "the next request was not answered in step";
  }

  TempRoot root;
  const Bytes check_tape = TapBlock(0xFF, {'c', 'h', 'e', 'c', 'k'});
};

TEST_F(BackInStep, AClientKilledAnywhereInALoadOrASave) {
  // One server lives through all eight rounds, so a step lost in one would also upset those after
  // it.
  ServerProcess server = StartVirtualServer(root.path(), Cable());
  ASSERT_TRUE(AwaitFile(Cable()));
  std::mt19937 random(8);
  const std::vector<std::vector<std::string>> exchanges = {
      {"open", "game", "load", "--length", "40000"},
      {"open", "saved", "save", Local("big.tap").string()},
  };
  for (const auto& exchange : exchanges) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(exchange[2] + " round " + std::to_string(round));
      std::vector<std::string> arguments = {"--cable", Cable().string()};
      arguments.insert(arguments.end(), exchange.begin(), exchange.end());
      ServerProcess doomed(NIBBLEWIRE_CLIENT_PROGRAM, arguments, root.path());
      // The seed fixes the delays, but the point in the exchange that each kill hits still depends
      // on scheduling.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(2, 40)(random)));
      ::kill(doomed.pid(), SIGKILL);
      // The exit code is ignored, since the client may have finished before the kill. It must be
      // gone before the next client uses the cable.
      doomed.Wait(kTimeout);
      ExpectTheNextRequestAnswered();
    }
  }
  EXPECT_EQ(Client({"quit"}), 0);
  EXPECT_EQ(server.Wait(kTimeout), 0);
}

TEST_F(BackInStep, AServerKilledInALoadAndStartedAgain) {
  std::mt19937 random(9);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Held in an optional so that the dead server's object can be destroyed before its successor
    // starts.
    std::optional<ServerProcess> server(std::in_place, NIBBLEWIRE_VIRTUAL_PROGRAM,
                                        std::vector<std::string>{Cable().string()}, root.path());
    ASSERT_TRUE(AwaitFile(Cable()));
    {
      // A Spectrum side in the middle of a long load when the server dies.
      CableSpectrum spectrum(Cable(), std::chrono::milliseconds(300));
      spectrum.SendByte('O');
      spectrum.SendText("GAME");
      spectrum.SendByte('L');
      spectrum.ReceiveByte();
      spectrum.SendCount(40000);
      // Started only once the whole request is sent, so the kill falls while the block is due or
      // just after it.
      std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(1, 20)(random)));
        ::kill(server->pid(), SIGKILL);
      });
      try {
        // 40000 data bytes and the checksum; the flag was already taken by ReceiveByte. Once the
        // server is dead, the 300 ms limit ends the wait.
        spectrum.Receive(40001);
      } catch (const LinkTimeout&) {
      }
      // The thread uses random and server by reference, so it must end before either is touched
      // again.
      killer.join();
    }
    server->Wait(kTimeout);
    server.reset();
    ServerProcess again = StartVirtualServer(root.path(), Cable());
    ExpectTheNextRequestAnswered();
    EXPECT_EQ(Client({"quit"}), 0);
    EXPECT_EQ(again.Wait(kTimeout), 0);
  }
}

}  // namespace
}  // namespace nibblewire::testing
