// SPDX-License-Identifier: GPL-3.0-or-later
// Snapshots in a real nibblewire-virtual process over a cable file: O GAME.Z80
// and L serve the five-block exchange, whose blocks restart the snapshot on an
// emulated Z80; another L starts again from the file's beginning; O GAME.SNA
// and L do the same for an SNA file; a 128K SNA file gets the loader marked
// bad and the server goes on serving; X ends the process with 0. A .TZX
// whose program loads with its own loader is run on the server's emulated
// 48K (the default ROM) and goes out as the snapshot of what it loaded.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "spectrum_side/cable_spectrum.h"
#include "tests/snapshot/emulated_spectrum.h"
#include "tests/snapshot/libspectrum_snapshots.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_root.h"

namespace nibblewire::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::chrono::seconds kTimeout(20);

class SnapshotSession : public ::testing::Test {
 protected:
  std::filesystem::path Cable() const { return root.path().parent_path() / "cable"; }
  static void Open(CableSpectrum& spectrum, std::string_view name) {
    spectrum.SendByte('O');
    spectrum.SendText(name);
  }
  // L, then each block as the ROM's loader asks for it: the flag, the length
  // it wants, the rest with the checksum, and the letter asking for the next.
  // Stops after block 2 when its checksum is the bad one.
  static std::vector<Bytes> Load(CableSpectrum& spectrum) {
    const std::uint16_t wanted[] = {17, 23, 17, 6912, 42240};
    std::vector<Bytes> blocks;
    for (std::size_t block = 0; block < 5; ++block) {
      spectrum.SendByte('L');
      Bytes bytes = spectrum.Receive(1);
      spectrum.SendCount(wanted[block]);
      const Bytes rest = spectrum.Receive(std::size_t{wanted[block]} + 1);
      bytes.insert(bytes.end(), rest.begin(), rest.end());
      blocks.push_back(std::move(bytes));
      if (block == 1 && blocks.back().back() == 76) break;
    }
    return blocks;
  }
  TempRoot root;
};

void ExpectRestarts(const std::vector<Bytes>& blocks, const Machine& snapshot) {
  ASSERT_EQ(blocks.size(), 5u);
  EmulatedSpectrum spectrum;
  const RestartOutcome cpu = spectrum.Restart(blocks, snapshot.pc);
  ASSERT_TRUE(cpu.reached);
  EXPECT_EQ(cpu.af, snapshot.a << 8 | snapshot.f);
  EXPECT_EQ(cpu.hl_, snapshot.hl_);
  EXPECT_EQ(cpu.sp, snapshot.sp);
  EXPECT_TRUE(std::equal(cpu.ram.begin() + 0x60, cpu.ram.end(), snapshot.ram.begin() + 0x60));
}

TEST_F(SnapshotSession, Z80ThenSnaRestartAndA128kFileIsRefused) {
  StartLibspectrum();
  const Bytes z80 = LibspectrumFile(RandomMachine(21), LIBSPECTRUM_ID_SNAPSHOT_Z80);
  const Bytes sna = LibspectrumFile(RandomMachine(22), LIBSPECTRUM_ID_SNAPSHOT_SNA);
  root.WriteFile("GAME.Z80", z80);
  root.WriteFile("GAME.SNA", sna);
  Bytes big = sna;
  big.resize(131103, 0);
  root.WriteFile("BIG.SNA", big);
  ServerProcess server = StartVirtualServer(root.path(), Cable());
  CableSpectrum spectrum(Cable(), kTimeout);

  Open(spectrum, "game.z80");
  const std::vector<Bytes> first = Load(spectrum);
  ExpectRestarts(first, *LibspectrumRead(z80, LIBSPECTRUM_ID_SNAPSHOT_Z80));
  EXPECT_EQ(Load(spectrum), first);  // from the file's beginning again

  Open(spectrum, "game.sna");
  ExpectRestarts(Load(spectrum), *LibspectrumRead(sna, LIBSPECTRUM_ID_SNAPSHOT_SNA));

  Open(spectrum, "big.sna");
  const std::vector<Bytes> refused = Load(spectrum);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[1].back(), 76);

  spectrum.SendByte('X');
  EXPECT_EQ(server.Wait(kTimeout), 0) << server.StandardError();
  EXPECT_EQ(server.StandardError(), "");
}

#ifdef NIBBLEWIRE_LOADER_TAPES_DIR
TEST_F(SnapshotSession, ATzxWithItsOwnLoaderGoesOutAsWhatItLoaded) {
  const std::filesystem::path tape = std::filesystem::path(NIBBLEWIRE_LOADER_TAPES_DIR) / "turbo.tzx";
  std::filesystem::copy_file(tape, root / "TURBO.TZX");
  ServerProcess server = StartVirtualServer(root.path(), Cable(), {"--verbose"});
  CableSpectrum spectrum(Cable(), kTimeout);
  Open(spectrum, "turbo.tzx");
  const std::vector<Bytes> blocks = Load(spectrum);
  ASSERT_EQ(blocks.size(), 5u);
  for (const Bytes& block : blocks) {
    std::uint8_t sum = 0;
    for (std::uint8_t byte : block) sum ^= byte;
    EXPECT_EQ(sum, 0);
  }
  EXPECT_EQ(Load(spectrum), blocks);  // what the first L found, again
  spectrum.SendByte('X');
  EXPECT_EQ(server.Wait(kTimeout), 0);
  const std::string log = server.StandardError();
  EXPECT_NE(log.find("L \"TURBO.TZX\": 5 blocks, as a snapshot: its program loads with its own loader"),
            std::string::npos)
      << log;
}
#endif

}  // namespace
}  // namespace nibblewire::testing
