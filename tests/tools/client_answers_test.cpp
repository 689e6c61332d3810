// SPDX-License-Identifier: GPL-3.0-or-later
// The client against a server that answers badly, played in a thread on the
// same cable file: a listing that stops before its end bytes or never sends
// them, a snapshot exchange that stops, a snapshot the server refuses, and a
// block with the wrong flag. Each ends in a ClientError that says what was
// wrong, within the client's time-out, never in a hang.
#include "tools/spectrum_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "link/nibble_link.h"
#include "link/request_framing.h"
#include "port/virtual_cable.h"
#include "tests/support/temp_root.h"
#include "tools/client_error.h"

namespace nibblewire::client {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

constexpr std::chrono::milliseconds kClientTimeout(300);

// The server's port, giving up (by throwing) when the fake server's script
// is still waiting long after the client should have finished.
class DeadlinePort final : public Port {
 public:
  explicit DeadlinePort(const std::filesystem::path& cable) : cable_(cable, 0x378) {}
  void WriteData(std::uint8_t value) override { cable_.WriteData(value); }
  std::uint8_t ReadStatus() override {
    if (++reads_ % 4096 == 0 && std::chrono::steady_clock::now() > deadline_) throw std::runtime_error("stalled");
    return cable_.ReadStatus();
  }

 private:
  VirtualCablePort cable_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t reads_ = 0;
};

// A server that plays script in a thread and is joined at the end.
class FakeServer {
 public:
  FakeServer(const std::filesystem::path& cable, std::function<void(Port&)> script)
      : port_(cable), thread_([this, script = std::move(script)] {
          try {
            script(port_);
          } catch (const std::exception& error) {
            failure_ = error.what();
          }
        }) {}
  ~FakeServer() {
    if (thread_.joinable()) thread_.join();
  }
  // Waits for the script's end; what stopped it, or empty when it ran through.
  std::string Finish() {
    thread_.join();
    return failure_;
  }

 private:
  DeadlinePort port_;
  std::string failure_;
  std::thread thread_;
};

void Send(Port& port, const Bytes& bytes) {
  for (std::uint8_t byte : bytes) SendByte(port, byte);
}

// The first two blocks of a snapshot delivery, from their flags on.
const Bytes kLoaderHeader = {0x00, 0x00, 'l', 'o', 'a', 'd', 'e', 'r', ' ', ' ', ' ', ' ',  // Program "loader"
                             0x17, 0x00, 0x00, 0x00, 0x17, 0x00, 0x11};                    // 23, line 0, 23
Bytes LoaderLine(std::uint8_t checksum) {
  return {0xFF, 0x00, 0x01, 0x13, 0x00, 0xEF, 0x22, 0x22, 0xAA, 0x3A, 0xF9, 0xC0,  // 1 LOAD "" SCREEN$: RANDOMIZE USR
          '1', '6', '3', '8', '4', 0x0E, 0x00, 0x00, 0x00, 0x40, 0x00, 0x0D,       // 16384, ENTER
          checksum};
}

// One block as the server sends it: the flag, the length the Spectrum asks
// for, the rest. Then the letter that asks for the next block, if any.
void ServeBlock(Port& port, const Bytes& block) {
  SendByte(port, block[0]);
  ReceiveCount(port);
  Send(port, Bytes(block.begin() + 1, block.end()));
}

// The message of the ClientError that step throws, or a note that it threw none.
std::string ErrorOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const ClientError& error) {
    return error.what();
  }
  return "(no error)";
}

class ClientAnswers : public ::testing::Test {
 protected:
  std::filesystem::path Cable() const { return root / "cable"; }
  // The request letter and its counted text, as the server takes them.
  static void TakeRequest(Port& port) {
    ReceiveByte(port, ReceiveMode::CommandMode);
    std::string text;
    ReceiveText(port, text, LetterCase::UpperCase);
  }
  testing::TempRoot root;
};

TEST_F(ClientAnswers, AListingThatStopsBeforeItsEndBytesIsReported) {
  FakeServer server(Cable(), [](Port& port) {
    TakeRequest(port);
    Send(port, {0x20, 0x20, 0x20, 'A', 'L', 'P', 'H', 'A', '.', 0x20, 0x20});
  });
  SpectrumClient client(Cable(), kClientTimeout);
  EXPECT_THAT(ErrorOf([&] { client.Catalogue(""); }),
              HasSubstr("the listing stopped after 11 bytes, before its end bytes 0D 80"));
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(ClientAnswers, AListingThatNeverEndsIsCutAtTheBound) {
  FakeServer server(Cable(), [](Port& port) {
    TakeRequest(port);
    Send(port, Bytes(64, 'A'));
  });
  SpectrumClient client(Cable(), kClientTimeout);
  EXPECT_THAT(ErrorOf([&] { client.Catalogue("*.*", 64); }),
              HasSubstr("no end bytes 0D 80 within 64 bytes"));
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(ClientAnswers, ASnapshotExchangeThatStopsNamesTheBlockItAwaited) {
  FakeServer server(Cable(), [](Port& port) {
    ReceiveByte(port, ReceiveMode::CommandMode);  // L
    ServeBlock(port, kLoaderHeader);
    ReceiveByte(port, ReceiveMode::DataMode);
    ServeBlock(port, LoaderLine(0xD0));
    ReceiveByte(port, ReceiveMode::DataMode);  // and then nothing more
  });
  SpectrumClient client(Cable(), kClientTimeout);
  EXPECT_THAT(ErrorOf([&] { client.LoadSnapshot(); }),
              HasSubstr("stopped before the screen's header (block 3)"));
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(ClientAnswers, ALoaderWithAWrongChecksumIsARefusalAfterTwoBlocks) {
  FakeServer server(Cable(), [](Port& port) {
    ReceiveByte(port, ReceiveMode::CommandMode);
    ServeBlock(port, kLoaderHeader);
    ReceiveByte(port, ReceiveMode::DataMode);
    ServeBlock(port, LoaderLine(0x4C));  // 0xD0 would be right
  });
  SpectrumClient client(Cable(), kClientTimeout);
  const SnapshotDelivery delivery = client.LoadSnapshot();
  EXPECT_TRUE(delivery.refused);
  ASSERT_EQ(delivery.blocks.size(), 2u);
  EXPECT_EQ(delivery.blocks[0], kLoaderHeader);
  EXPECT_EQ(delivery.blocks[1], LoaderLine(0x4C));
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(ClientAnswers, ASnapshotBlockWithTheWrongFlagIsReported) {
  FakeServer server(Cable(), [](Port& port) {
    ReceiveByte(port, ReceiveMode::CommandMode);
    SendByte(port, 0xFF);  // a data flag where the loader's header belongs
  });
  SpectrumClient client(Cable(), kClientTimeout);
  EXPECT_THAT(ErrorOf([&] { client.LoadSnapshot(); }),
              HasSubstr("the loader's header (block 1) came with flag 0xFF where the loader waits "
                        "for 0x00"));
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace nibblewire::client
