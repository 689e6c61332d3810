// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the byte link's handshake register by register: what the server
// writes for each status it reads, in both directions and both modes, the
// value the data register is left holding, and the port table of the first
// argument.
#include "link/nibble_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "spectrum_side/simulated_spectrum.h"

namespace nibblewire {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Status register values: the Spectrum's nibble in bits 3-6, its strobe in bit 7.
constexpr std::uint8_t Strobe0(std::uint8_t nibble) { return static_cast<std::uint8_t>(nibble << 3); }
constexpr std::uint8_t Strobe1(std::uint8_t nibble) { return static_cast<std::uint8_t>(0x80 | nibble << 3); }

TEST(SelectLinkPort, OnlyTheExactOneCharacterArgumentsChooseAnotherPort) {
  struct Case {
    const char* argument;
    std::uint16_t port;
  };
  const Case cases[] = {{nullptr, 0x378}, {"2", 0x278}, {"3", 0x3E8}, {"4", 0x2E8}, {"1", 0x378},
                        {"5", 0x378},     {"", 0x378},   {"02", 0x378}, {"2x", 0x378}, {"LPT2", 0x378},
                        {"3 ", 0x378},    {" 3", 0x378}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument == nullptr ? "absent" : c.argument);
    EXPECT_EQ(SelectLinkPort(c.argument), c.port);
  }
}

// Each case: the statuses the Spectrum shows, one per read, and what the
// server must write; the last write is the register value left behind.
struct ReceiveCase {
  const char* name;
  ReceiveMode mode;
  std::vector<std::uint8_t> statuses;
  std::vector<std::uint8_t> writes;
  std::uint8_t result;
};

TEST(ReceiveByte, WritesTheHandshakeForEachStatus) {
  const ReceiveCase cases[] = {
      {"0xA5 with prompt echoes", ReceiveMode::DataMode,
       {Strobe0(10), Strobe1(10), Strobe0(5), Strobe1(5)},
       {8,             // waiting: nibble 8, strobe clear
        10 + 16,       // echo of the high nibble, PC strobe set
        10,            // high nibble, strobe clear: ready for the low one
        5 + 16,        // echo of the low nibble
        5},            // left behind: the low nibble, strobe clear
       0xA5},
      {"nothing is written while the Spectrum still shows strobe 1", ReceiveMode::DataMode,
       {Strobe1(15), Strobe1(0), Strobe0(10), Strobe1(10), Strobe1(3), Strobe0(5), Strobe1(5)},
       {8, 10 + 16, 10, 5 + 16, 5},
       0xA5},
      {"a nibble changed under strobe 0: the last read before strobe 1 counts", ReceiveMode::DataMode,
       {Strobe0(5), Strobe0(6), Strobe1(7), Strobe0(1), Strobe0(2), Strobe1(9)},
       {8, 5 + 16, 6 + 16, 6, 1 + 16, 2 + 16, 2},
       0x62},
      {"status bits 0-2 mean nothing", ReceiveMode::DataMode,
       {Strobe0(10) | 7, Strobe1(10) | 7, Strobe0(5) | 7, Strobe1(5) | 7},
       {8, 10 + 16, 10, 5 + 16, 5},
       0xA5},
      {"a byte of 128 or more in DataMode", ReceiveMode::DataMode,
       {Strobe0(12), Strobe1(12), Strobe0(3), Strobe1(3)},
       {8, 12 + 16, 12, 3 + 16, 3},
       195},
      {"65 in CommandMode", ReceiveMode::CommandMode,
       {Strobe0(4), Strobe1(4), Strobe0(1), Strobe1(1)},
       {8, 4 + 16, 4, 1 + 16, 1},
       65},
      {"195 in CommandMode: high nibble 12 dropped, its 3 taken as a new high nibble",
       ReceiveMode::CommandMode,
       {Strobe0(12), Strobe1(12),  // 195's high nibble
        Strobe0(3), Strobe1(3),    // 195's low nibble
        Strobe0(4), Strobe1(4)},   // the high nibble of the Spectrum's next byte
       {8, 12 + 16,
        8,  // rejected: waiting again
        3 + 16, 3, 4 + 16, 4},
       0x34},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPort port(c.statuses);
    EXPECT_EQ(ReceiveByte(port, c.mode), c.result);
    EXPECT_THAT(port.writes(), ElementsAreArray(c.writes));
    EXPECT_EQ(port.reads(), c.statuses.size());
  }
}

struct SendCase {
  const char* name;
  std::uint8_t value;
  std::vector<std::uint8_t> statuses;
  std::vector<std::uint8_t> writes;
};

TEST(SendByte, WritesEachNibbleBeforeEveryReadUntilItsEcho) {
  const SendCase cases[] = {
      {"165 with prompt echoes", 165,
       {Strobe0(10), Strobe1(10), Strobe0(5), Strobe1(5)},
       {10,        // high nibble, strobe clear, until echoed with strobe 0
        10 + 16,   // strobe set until the Spectrum shows strobe 1
        5,         // low nibble until echoed
        5 + 16,    // strobe set until strobe 1
        5}},       // once: left behind
      {"165 with late and wrong echoes", 165,
       {Strobe1(10),               // the right nibble with strobe 1 is no echo
        Strobe0(9),                // a wrong echo
        Strobe0(10),               // the echo
        Strobe0(10), Strobe1(10),  // strobe 1 comes one read late
        Strobe0(5), Strobe1(5)},
       {10, 10, 10, 10 + 16, 10 + 16, 5, 5 + 16, 5}},
      {"0: the echo is a status whose bits 3 to 7 are all 0", 0,
       {Strobe1(0), Strobe0(1), Strobe0(0) | 7, Strobe1(0) | 7, Strobe0(0), Strobe1(0)},
       {0, 0, 0, 16, 0, 16, 0}},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPort port(c.statuses);
    SendByte(port, c.value);
    EXPECT_THAT(port.writes(), ElementsAreArray(c.writes));
    EXPECT_EQ(port.reads(), c.statuses.size());
  }
}

// Against a Spectrum that follows the rules: every value arrives as sent,
// each byte costs exactly the handshake's 9 port accesses, and the register
// is left at the byte's low nibble with the strobe clear.
TEST(Link, EveryByteValueCrossesInDataModeBothWays) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);

  SimulatedSpectrum from_spectrum;
  from_spectrum.Send(all);
  for (int value = 0; value < 256; ++value) {
    ASSERT_EQ(ReceiveByte(from_spectrum, ReceiveMode::DataMode), value);
    ASSERT_EQ(from_spectrum.data_register(), value & 0x0F) << value;
  }
  EXPECT_EQ(from_spectrum.writes(), 5u * 256);
  EXPECT_EQ(from_spectrum.reads(), 4u * 256);

  SimulatedSpectrum to_spectrum;
  to_spectrum.Receive(256);
  for (int value = 0; value < 256; ++value) {
    SendByte(to_spectrum, static_cast<std::uint8_t>(value));
    ASSERT_EQ(to_spectrum.data_register(), value & 0x0F) << value;
  }
  EXPECT_EQ(to_spectrum.TakeReceived(), all);
  EXPECT_EQ(to_spectrum.writes(), 5u * 256);
  EXPECT_EQ(to_spectrum.reads(), 4u * 256);
}

TEST(Link, CommandModeDropsBytesOf128AndMoreWithoutLosingStep) {
  SimulatedSpectrum spectrum;
  // 200 is 12 and 8: both nibbles are rejected as high nibbles, so the
  // letters after it arrive intact.
  spectrum.Send({200, 'A', 'b'});
  EXPECT_EQ(ReceiveByte(spectrum, ReceiveMode::CommandMode), 'A');
  EXPECT_EQ(ReceiveByte(spectrum, ReceiveMode::CommandMode), 'b');
  EXPECT_TRUE(spectrum.Finished());
}

// Both sides receiving: the Spectrum echoes the server's waiting 8 and takes
// the byte 136, over and over while the server waits for a command; in
// DataMode both sides take 136 once.
TEST(Link, BothSidesReceivingMeetOn136) {
  SimulatedSpectrum command_wait;
  command_wait.Receive(3);
  EXPECT_THROW(ReceiveByte(command_wait, ReceiveMode::CommandMode), LinkStalled);
  EXPECT_THAT(command_wait.TakeReceived(), ElementsAre(136, 136, 136));

  SimulatedSpectrum data_wait;
  data_wait.Receive(1);
  EXPECT_EQ(ReceiveByte(data_wait, ReceiveMode::DataMode), 136);
  EXPECT_THAT(data_wait.TakeReceived(), ElementsAre(136));
}

}  // namespace
}  // namespace nibblewire
