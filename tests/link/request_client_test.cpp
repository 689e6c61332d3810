// SPDX-License-Identifier: GPL-3.0-or-later
// The request client on a scripted endpoint: each request puts exactly the
// Spectrum's bytes on the link, in order, with the counts low byte first,
// and a snapshot delivery is cut into its blocks where the loader's end.
#include "spectrum_side/request_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace nibblewire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes each step down as text ("L", "> 4F 4B", "< 18") and answers the
// request with the bytes given.
class RecordingEndpoint final : public ByteEndpoint {
 public:
  void BeginRequest(std::uint8_t letter) override { steps.push_back(std::string(1, static_cast<char>(letter))); }
  void Send(std::span<const std::uint8_t> bytes) override {
    std::string step = ">";
    for (const std::uint8_t byte : bytes) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", byte);
      step += hex;
    }
    steps.push_back(step);
  }
  std::vector<std::uint8_t> Receive(std::size_t count) override {
    steps.push_back("< " + std::to_string(count));
    return {};
  }
  std::vector<std::uint8_t> EndRequest() override {
    steps.push_back("end");
    return answer;
  }
  bool Live() const override { return false; }

  std::vector<std::string> steps;
  Bytes answer;
};

TEST(RequestClient, EachRequestSendsTheSpectrumsBytesInOrder) {
  const Bytes block = {0xFF, 0x01, 0x02, 0xFC};
  const Bytes wide(300, 0x41);
  const struct {
    const char* request;
    std::function<void(RequestClient&)> run;
    std::vector<std::string> steps;
  } cases[] = {
      {"O", [](RequestClient& c) { c.Open("ok"); }, {"O", "> 02 00", "> 6F 6B", "end"}},
      {"E of nothing", [](RequestClient& c) { c.Erase(""); }, {"E", "> 00 00", ">", "end"}},
      {"C", [](RequestClient& c) { c.Directory("CD A"); }, {"C", "> 04 00", "> 43 44 20 41", "end"}},
      {"X", [](RequestClient& c) { c.Quit(); }, {"X", "end"}},
      {"L of 0x1234", [](RequestClient& c) { c.Load(0x1234); }, {"L", "< 1", "> 34 12", "< 4661", "end"}},
      {"S", [&](RequestClient& c) { c.Save(block); }, {"S", "> 02 00", "> FF 01 02 FC", "end"}},
      {"S with a count of its own",
       [&](RequestClient& c) { c.Save(0x0300, block); },
       {"S", "> 00 03", "> FF 01 02 FC", "end"}},
  };
  for (const auto& c : cases) {
    RecordingEndpoint endpoint;
    RequestClient client(endpoint);
    c.run(client);
    EXPECT_EQ(endpoint.steps, c.steps) << c.request;
  }
  RecordingEndpoint endpoint;
  RequestClient(endpoint).Open(std::string(wide.begin(), wide.end()));
  EXPECT_EQ(endpoint.steps[1], "> 2C 01") << "a count above 255 goes low byte first";
}

TEST(RequestClient, SaveTakesBlocksWhoseDataCountFitsSixteenBits) {
  RecordingEndpoint endpoint;
  RequestClient client(endpoint);
  EXPECT_THROW(client.Save(Bytes{0xFF}), std::invalid_argument);
  EXPECT_THROW(client.Save(Bytes(65538, 0)), std::invalid_argument);
  EXPECT_TRUE(endpoint.steps.empty()) << "a refused block sends nothing";
  client.Save(Bytes(65537, 0));
  EXPECT_EQ(endpoint.steps[1], "> FF FF");
}

// The five blocks asked for with a letter L between them; what came is cut
// at the loader's block lengths, and a loader's line that fails its
// checksum ends the delivery as refused.
TEST(RequestClient, ASnapshotIsAskedForWholeAndCutIntoItsBlocks) {
  RecordingEndpoint endpoint;
  RequestClient client(endpoint);
  const std::vector<std::string> asked = {"L",       "< 1",    "> 11 00", "< 18",    "> 4C",    "< 1",     "> 17 00",
                                          "< 24",    "> 4C",   "< 1",     "> 11 00", "< 18",    "> 4C",    "< 1",
                                          "> 00 1B", "< 6913", "> 4C",    "< 1",     "> 00 A5", "< 42241", "end"};

  Bytes loadable;
  for (const std::size_t size : {19u, 25u, 19u, 6914u, 42242u}) loadable.insert(loadable.end(), size, 0x00);
  endpoint.answer = loadable;
  const SnapshotDelivery whole = client.Snapshot();
  EXPECT_EQ(endpoint.steps, asked);
  ASSERT_EQ(whole.blocks.size(), 5u);
  EXPECT_FALSE(whole.refused);
  EXPECT_EQ(whole.blocks[3].size(), 6914u);
  EXPECT_EQ(whole.blocks[4].size(), 42242u);

  Bytes refused(44, 0x00);
  refused.back() = 0x01;  // the loader's line with a wrong checksum
  endpoint.answer = refused;
  const SnapshotDelivery stopped = client.Snapshot();
  ASSERT_EQ(stopped.blocks.size(), 2u);
  EXPECT_TRUE(stopped.refused);
  EXPECT_EQ(stopped.blocks[1].size(), 25u);
}

}  // namespace
}  // namespace nibblewire
