// SPDX-License-Identifier: GPL-3.0-or-later
// Saves that whole processes cut short or run side by side leave a tape that
// loads: a server killed with SIGKILL in the middle of a save leaves a cut
// block, which the next server's save cuts back before it appends; a
// Spectrum side killed in the middle of a save has its block completed with
// 0xFF bytes by the next one's coming back in step, and that block, whose
// checksum fails, is not stored; and two servers on nested folders saving
// into the same image at once leave its chain of blocks whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "spectrum_side/cable_spectrum.h"
#include "tests/support/command_output.h"
#include "tests/support/server_process.h"
#include "tests/support/tap_builder.h"
#include "tests/support/temp_root.h"
#include "tools/spectrum_client.h"

namespace nibblewire::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kTimeout(20);

// The block the image holds before the saves: a header, 21 bytes.
const Bytes kHeldBlock = TapBlock(0x00, PatternBytes(17, 8));
// The screen block that is cut short: D = 6912.
const Bytes kScreenBlock = TapBlock(0xFF, PatternBytes(6912, 7));

fs::path CableOf(const TempRoot& root, const std::string& name = "cable") { return root.path().parent_path() / name; }

void Open(CableSpectrum& spectrum, std::string_view name) {
  spectrum.SendByte('O');
  spectrum.SendText(name);
}

// A TAP block without its length field, as S sends it and L returns it.
std::vector<std::uint8_t> Sent(const Bytes& tap_block) { return Slice(tap_block, 2, tap_block.size() - 2); }

// The first bytes of the screen block, then nothing more: the length field
// and the bytes that align the file reach it as they come (the image is
// then 128 bytes long), and the bulk run waits for bytes that never come.
void BeginScreenSave(CableSpectrum& spectrum) {
  spectrum.SendByte('S');
  spectrum.SendCount(6912);
  spectrum.Send(Slice(kScreenBlock, 2, 500));
}

bool AwaitSize(const fs::path& file, std::uintmax_t size) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (fs::file_size(file) != size) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The blocks of a TAP image from its chain; nothing when the chain does
// not end exactly at the file's end.
std::optional<std::vector<Bytes>> ChainOf(const Bytes& image) {
  std::vector<Bytes> blocks;
  std::size_t at = 0;
  while (at + 2 <= image.size()) {
    const std::size_t next = at + 2 + image[at] + 256 * std::size_t{image[at + 1]};
    if (next > image.size()) return std::nullopt;
    blocks.push_back(Slice(image, at, next - at));
    at = next;
  }
  if (at != image.size()) return std::nullopt;
  return blocks;
}

TEST(ServerKilledMidSave, TheNextServersSaveCutsTheCutBlockBackAndLoadsBack) {
  TempRoot root;
  root.WriteFile("GAME.TAP", kHeldBlock);
  {
    ServerProcess server = StartVirtualServer(root.path(), CableOf(root));
    CableSpectrum spectrum(CableOf(root), kTimeout);
    Open(spectrum, "game");
    BeginScreenSave(spectrum);
    ASSERT_TRUE(AwaitSize(root / "GAME.TAP", 128));
    ::kill(server.pid(), SIGKILL);
    EXPECT_EQ(server.Wait(kTimeout), 128 + SIGKILL);
  }
  ASSERT_TRUE(root.ReadFile("GAME.TAP") == Join({kHeldBlock, Slice(kScreenBlock, 0, 107)}))
      << "SIGKILL leaves the block cut as it was written";

  ServerProcess server = StartVirtualServer(root.path(), CableOf(root));
  ASSERT_TRUE(AwaitFile(CableOf(root)));
  client::SpectrumClient spectrum(CableOf(root), kTimeout);
  spectrum.Recover();
  const Bytes saved = TapBlock(0xFF, PatternBytes(300, 9));
  spectrum.Open("game");
  spectrum.SaveBlock(Sent(saved));
  const auto header_then_data = [](std::uint8_t flag) -> std::uint16_t { return flag == 0x00 ? 17 : 300; };
  EXPECT_TRUE(spectrum.LoadBlock(header_then_data) == Sent(kHeldBlock));
  EXPECT_TRUE(spectrum.LoadBlock(header_then_data) == Sent(saved)) << "the saved block loads after the one held";
  spectrum.Quit();
  EXPECT_EQ(server.Wait(kTimeout), 0);
  EXPECT_TRUE(root.ReadFile("GAME.TAP") == Join({kHeldBlock, saved}));
  EXPECT_EQ(Occurrences(server.StandardError(), "ended inside a block"), 1u) << server.StandardError();
}

TEST(SpectrumSideKilledMidSave, TheBlockCompletedByComingBackInStepIsNotStored) {
  // The rest of the block comes as 0xFF bytes, 6414 of them, which XOR to
  // 0: the checksum fails whenever the bytes sent before do not XOR to 0.
  std::uint8_t sent_sum = 0;
  for (const std::uint8_t byte : Slice(kScreenBlock, 2, 500)) sent_sum ^= byte;
  ASSERT_NE(sent_sum, 0);
  TempRoot root;
  root.WriteFile("GAME.TAP", kHeldBlock);
  const fs::path local = root.path().parent_path() / "program.tap";
  const Bytes program = Join({TapBlock(0x00, PatternBytes(17, 10)), TapBlock(0xFF, PatternBytes(2000, 11))});
  {
    std::FILE* file = std::fopen(local.c_str(), "wb");
    std::fwrite(program.data(), 1, program.size(), file);
    std::fclose(file);
  }
  ServerProcess server = StartVirtualServer(root.path(), CableOf(root));
  {
    CableSpectrum doomed(CableOf(root), kTimeout);
    Open(doomed, "game");
    BeginScreenSave(doomed);
  }  // the Spectrum side is gone

  ServerProcess client(NIBBLEWIRE_CLIENT_PROGRAM,
                       {"--cable", CableOf(root).string(), "--timeout", "10", "open", "game", "save", local.string(),
                        "quit"},
                       root.path());
  EXPECT_EQ(client.Wait(std::chrono::seconds(60)), 0) << client.StandardError();
  EXPECT_EQ(server.Wait(kTimeout), 0);
  const Bytes image = root.ReadFile("GAME.TAP");
  EXPECT_TRUE(image == Join({kHeldBlock, program})) << "the image holds " << image.size() << " bytes";
  const std::string said = server.StandardError();
  EXPECT_EQ(Occurrences(said, "a saved block of 6912 data bytes was not stored: its checksum fails"), 1u) << said;
}

// One server on top, one on top/IN, each with its Spectrum side saving
// three screen blocks into IN/GAME.TAP at the same time: each S holds the
// image's lock from before it finds the end until its block is whole, the
// bulk run's close and reopen of the image included.
TEST(NestedServers, SavingIntoOneImageAtOnceKeepTheChainWhole) {
  TempRoot root;
  root.WriteFile("IN/GAME.TAP", kHeldBlock);
  ServerProcess outer = StartVirtualServer(root.path(), CableOf(root, "cable-top"));
  ServerProcess inner = StartVirtualServer(root / "IN", CableOf(root, "cable-in"));
  struct Side {
    fs::path cable;
    const char* name;
    std::vector<Bytes> blocks;
  };
  std::vector<Side> sides = {{CableOf(root, "cable-top"), "IN\\GAME", {}}, {CableOf(root, "cable-in"), "GAME", {}}};
  for (std::size_t side = 0; side < sides.size(); ++side) {
    for (std::uint32_t i = 0; i < 3; ++i) {
      sides[side].blocks.push_back(TapBlock(0xFF, PatternBytes(6912, 20 + 10 * static_cast<std::uint32_t>(side) + i)));
    }
  }
  std::vector<std::thread> spectrums;
  for (const Side& side : sides) {
    ASSERT_TRUE(AwaitFile(side.cable));
    spectrums.emplace_back([&side] {
      client::SpectrumClient spectrum(side.cable, kTimeout);
      spectrum.Open(side.name);
      for (const Bytes& block : side.blocks) spectrum.SaveBlock(Sent(block));
      spectrum.Quit();
    });
  }
  for (std::thread& spectrum : spectrums) spectrum.join();
  EXPECT_EQ(outer.Wait(kTimeout), 0);
  EXPECT_EQ(inner.Wait(kTimeout), 0);

  const std::optional<std::vector<Bytes>> chain = ChainOf(root.ReadFile("IN/GAME.TAP"));
  ASSERT_TRUE(chain.has_value()) << "the chain of blocks is broken";
  ASSERT_EQ(chain->size(), 7u);
  EXPECT_TRUE(chain->front() == kHeldBlock);
  for (const Side& side : sides) {
    // Each side's blocks, whole and in the order it saved them.
    std::vector<Bytes> own;
    std::copy_if(chain->begin(), chain->end(), std::back_inserter(own), [&side](const Bytes& block) {
      return std::find(side.blocks.begin(), side.blocks.end(), block) != side.blocks.end();
    });
    EXPECT_TRUE(own == side.blocks) << side.name;
  }
}

}  // namespace
}  // namespace nibblewire::testing
