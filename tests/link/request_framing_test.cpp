// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the request shapes above the byte link: counts low byte first over
// their whole range, counted texts kept to 255 characters while every
// announced character is still taken, upper-casing of a-z alone, and sent
// texts with nothing added.
#include "link/request_framing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/nibble_link.h"
#include "spectrum_side/simulated_spectrum.h"
#include "tests/support/tap_builder.h"

namespace nibblewire {
namespace {

// A text of count characters counting through ten from fill, as the Spectrum
// sends it.
std::vector<std::uint8_t> CountedText(std::uint16_t count, std::uint8_t fill) {
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(static_cast<char>(fill + i % 10));
  return testing::CountedText(text);
}

TEST(ReceiveCount, TakesTheLowByteFirst) {
  struct Case {
    std::uint8_t low, high;
    std::uint16_t count;
  };
  const Case cases[] = {{52, 18, 4660}, {255, 255, 65535}, {0, 0, 0}, {0, 1, 256}, {1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    SimulatedSpectrum spectrum;
    spectrum.Send({c.low, c.high});
    EXPECT_EQ(ReceiveCount(spectrum), c.count);
    EXPECT_TRUE(spectrum.Finished());
  }
}

TEST(ReceiveText, KeepsTheFirst255CharactersAndTakesAllThatWereAnnounced) {
  struct Case {
    std::uint16_t count;
    std::size_t kept;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {300, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    SimulatedSpectrum spectrum;
    const std::vector<std::uint8_t> sent = CountedText(c.count, '0');
    spectrum.Send(sent);
    spectrum.Send({'Q'});  // the next request's letter must still be there
    std::string target = "left over from the last request";
    ReceiveText(spectrum, target, LetterCase::AsSent);
    EXPECT_EQ(target, std::string(sent.begin() + 2, sent.begin() + 2 + static_cast<long>(c.kept)));
    EXPECT_EQ(ReceiveByte(spectrum, ReceiveMode::CommandMode), 'Q');
    EXPECT_TRUE(spectrum.Finished());
  }
}

TEST(ReceiveText, UpperCasesOnlyTheLettersAToZ) {
  // Every byte value once: the 26 lower-case letters change, nothing else does.
  std::vector<std::uint8_t> sent = {0, 1};  // count 256
  for (int i = 0; i < 256; ++i) sent.push_back(static_cast<std::uint8_t>(i));
  SimulatedSpectrum spectrum;
  spectrum.Send(sent);
  std::string upper;
  ReceiveText(spectrum, upper, LetterCase::UpperCase);
  ASSERT_EQ(upper.size(), 255u);
  for (int i = 0; i < 255; ++i) {
    const int expected = (i >= 'a' && i <= 'z') ? i - 32 : i;
    EXPECT_EQ(static_cast<std::uint8_t>(upper[i]), expected) << i;
  }

  SimulatedSpectrum game;
  game.Send({4, 0, 'g', 'a', 'm', 'e'});
  std::string as_sent;
  ReceiveText(game, as_sent, LetterCase::AsSent);
  EXPECT_EQ(as_sent, "game");
}

TEST(SendText, SendsEachByteAndNothingElse) {
  SimulatedSpectrum silent;
  SendText(silent, "");
  EXPECT_EQ(silent.writes() + silent.reads(), 0u);

  SimulatedSpectrum spectrum;
  spectrum.Receive(4);
  SendText(spectrum, std::string("A\x80\r\xFF", 4));
  EXPECT_THAT(spectrum.TakeReceived(), ::testing::ElementsAre('A', 0x80, 0x0D, 0xFF));
  EXPECT_TRUE(spectrum.Finished());
}

TEST(AppendText, CutsTheJoinAt255Characters) {
  std::string text(250, 'a');
  AppendText(text, "bcdefgh");
  EXPECT_EQ(text, std::string(250, 'a') + "bcdef");
  AppendText(text, "i");
  EXPECT_EQ(text.size(), 255u);
}

}  // namespace
}  // namespace nibblewire
