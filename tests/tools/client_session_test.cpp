// SPDX-License-Identifier: GPL-3.0-or-later
// nibblewire-client against a real nibblewire-virtual process, for every
// command: open, load and save give back the tape's bytes, erase removes it,
// cat shows the catalogue as the Spectrum's screen does, cmd makes, changes
// and removes directories, snapshot writes a TAP that libspectrum reads and
// a PNG of the screen; a refused snapshot, L with no tape image current,
// save while the scratch tape is current, a cable no server holds, one
// another client holds and a server that stops answering end in a clear
// error and a non-zero exit; a command word is never taken as a mask or a
// name; quit ends the server with 0.
#include <fcntl.h>
#include <libspectrum.h>
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "port/virtual_cable.h"
#include "tests/support/child_process.h"
#include "tests/support/libspectrum_tzx.h"
#include "tests/support/server_process.h"
#include "tests/support/tap_builder.h"
#include "tests/support/temp_root.h"
#include "tests/tools/png_reading.h"

namespace nibblewire::testing {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

struct ClientRun {
  int exit_code = -1;  // -1: killed after the time-out
  std::string out, err;
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs nibblewire-client with arguments, its output kept beside the root;
// a client that runs past the time-out is killed.
ClientRun RunClient(const TempRoot& root, const std::vector<std::string>& arguments,
                    std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const std::filesystem::path out_path = root.path().parent_path() / "client-out.txt";
  const std::filesystem::path err_path = root.path().parent_path() / "client-err.txt";
  std::vector<std::string> words = {NIBBLEWIRE_CLIENT_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  ClientRun run;
  const std::optional<int> exit_code = AwaitChild(SpawnChild(words, {{}, out_path, err_path}), timeout);
  if (exit_code) run.exit_code = *exit_code;
  run.out = ReadText(out_path);
  run.err = ReadText(err_path);
  return run;
}

// Four blocks of a small tape: a CODE header and its four bytes, then a
// headerless block.
const Bytes kCodeHeader = {0x03,                                                  // Bytes
                           'c', 'o', 'd', 'e', ' ', ' ', ' ', ' ', ' ', ' ',      // "code      "
                           0x04, 0x00, 0x00, 0x80, 0x00, 0x80};                   // 4 bytes at 32768
const Bytes kCodeData = {0x01, 0x02, 0x03, 0x04};

class ClientSession : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<ServerProcess>(NIBBLEWIRE_VIRTUAL_PROGRAM, std::vector<std::string>{Cable().string()},
                                              root.path());
    // The cable is made a moment before the server claims it: a server
    // stopped in between would look to a client like no server at all.
    ASSERT_TRUE(AwaitServerOnCable(Cable(), server_->pid(), std::chrono::seconds(20)))
        << "the server did not make and claim its cable";
  }
  std::filesystem::path Cable() const { return root.path().parent_path() / "cable"; }
  std::string Host(const std::string& relative) const { return (root / relative).string(); }
  // The client with the cable and then the commands.
  ClientRun Client(std::vector<std::string> commands) {
    commands.insert(commands.begin(), {"--cable", Cable().string()});
    return RunClient(root, commands);
  }
  // Waits until the process holds the cable's Spectrum seat (it has
  // attached); false when it did not within 20 seconds.
  bool AwaitSeatHolder(pid_t pid) const {
    const int cable = ::open(Cable().c_str(), O_RDONLY | O_CLOEXEC);
    bool held = false;
    for (int i = 0; i < 2000 && !held; ++i) {
      held = RangeLockHolder(cable, kCableSpectrumSeat) == pid;
      if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(cable);
    return held;
  }
  // Ends the server with X and returns its exit code.
  int Quit() {
    const ClientRun run = Client({"quit"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::optional<int> code = server_->Wait();
    return code ? *code : -1;
  }

  TempRoot root;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(ClientSession, LoadSaveAndEraseCarryATapesBytesBothWays) {
  const Bytes tape = Join({TapBlock(0x00, kCodeHeader), TapBlock(0xFF, kCodeData)});
  root.WriteFile("GAME.TAP", tape);

  const ClientRun load = Client({"open", "game", "load", "--blocks", "2", "-o", Host("../copy.tap")});
  ASSERT_EQ(load.exit_code, 0) << load.err;
  EXPECT_EQ(load.out,
            "O \"game\": sent\n"
            "block 1: flag 0x00, 17+1 bytes, checksum PASS, Bytes: \"code      \", 4 bytes\n"
            "block 2: flag 0xFF, 4+1 bytes, checksum PASS\n");
  EXPECT_EQ(root.ReadFile("../copy.tap"), tape);

  // The copy saved into a new image, then erased.
  const ClientRun save = Client({"open", "saved", "save", Host("../copy.tap")});
  ASSERT_EQ(save.exit_code, 0) << save.err;
  EXPECT_THAT(save.out, HasSubstr("block 2: flag 0xFF, 4 data bytes saved\n"));
  EXPECT_EQ(root.ReadFile("SAVED.TAP"), tape);
  const ClientRun erase = Client({"erase", "saved"});
  ASSERT_EQ(erase.exit_code, 0) << erase.err;
  EXPECT_EQ(Quit(), 0);  // E answers nothing: its erase is done once the server has taken X
  EXPECT_FALSE(std::filesystem::exists(root / "SAVED.TAP"));
}

// A TZX from libspectrum with information, text and tone blocks between
// standard-speed, turbo and pure data blocks: the client takes its data
// blocks as libspectrum reads them, and saves them into a new TZX that
// libspectrum reads back the same, which it then erases by its full name.
TEST_F(ClientSession, LoadAndSaveCarryATzxTapesDataBlocksBothWays) {
  const Bytes header = Slice(TapBlock(0x00, kCodeHeader), 2, 19);
  const Bytes data = Slice(TapBlock(0xFF, kCodeData), 2, 6);
  LibspectrumTzx tape;
  tape.Add(LIBSPECTRUM_TAPE_BLOCK_ARCHIVE_INFO)
      .Add(LIBSPECTRUM_TAPE_BLOCK_ROM, header)
      .Add(LIBSPECTRUM_TAPE_BLOCK_COMMENT)
      .Add(LIBSPECTRUM_TAPE_BLOCK_ROM, data)
      .Add(LIBSPECTRUM_TAPE_BLOCK_PURE_TONE)
      .Add(LIBSPECTRUM_TAPE_BLOCK_TURBO, header)
      .Add(LIBSPECTRUM_TAPE_BLOCK_PULSES)
      .Add(LIBSPECTRUM_TAPE_BLOCK_PURE_DATA, data)
      .Add(LIBSPECTRUM_TAPE_BLOCK_PAUSE);
  const Bytes image = tape.Write();
  root.WriteFile("GAME.TZX", image);
  const std::vector<Bytes> blocks = LibspectrumDataBlocks(image);
  ASSERT_EQ(blocks.size(), 4u);
  Bytes expected_tap;
  for (const Bytes& block : blocks) {
    expected_tap.push_back(static_cast<std::uint8_t>(block.size()));
    expected_tap.push_back(0x00);
    expected_tap.insert(expected_tap.end(), block.begin(), block.end());
  }

  const ClientRun load = Client({"open", "game.tzx", "load", "--blocks", "4", "-o", Host("../copy.tap")});
  ASSERT_EQ(load.exit_code, 0) << load.err;
  EXPECT_EQ(load.out,
            "O \"game.tzx\": sent\n"
            "block 1: flag 0x00, 17+1 bytes, checksum PASS, Bytes: \"code      \", 4 bytes\n"
            "block 2: flag 0xFF, 4+1 bytes, checksum PASS\n"
            "block 3: flag 0x00, 17+1 bytes, checksum PASS, Bytes: \"code      \", 4 bytes\n"
            "block 4: flag 0xFF, 4+1 bytes, checksum PASS\n");
  EXPECT_EQ(root.ReadFile("../copy.tap"), expected_tap);

  const ClientRun save = Client({"open", "saved.tzx", "save", Host("../copy.tap")});
  ASSERT_EQ(save.exit_code, 0) << save.err;
  EXPECT_EQ(LibspectrumDataBlocks(root.ReadFile("SAVED.TZX")), blocks);
  const ClientRun erase = Client({"erase", "saved.tzx"});
  ASSERT_EQ(erase.exit_code, 0) << erase.err;
  EXPECT_EQ(Quit(), 0);  // E answers nothing: its erase is done once the server has taken X
  EXPECT_FALSE(std::filesystem::exists(root / "SAVED.TZX"));
}

TEST_F(ClientSession, LoadAsksForTheLengthAHeaderGaveOrForTheLengthGiven) {
  root.WriteFile("GAME.TAP", Join({TapBlock(0xFF, kCodeData), TapBlock(0x00, kCodeHeader)}));
  // A data block with no header before it: the length must be given.
  const ClientRun bare = Client({"open", "game", "load"});
  EXPECT_EQ(bare.exit_code, 1);
  EXPECT_THAT(bare.err, HasSubstr("block 1 (flag 0xFF) has no header before it to give its length: give --length"));
  // The link stayed in step: the next load, with a length, takes block 2.
  const ClientRun given = Client({"load", "--length", "3"});
  ASSERT_EQ(given.exit_code, 0) << given.err;
  EXPECT_EQ(given.out, "block 1: flag 0x00, 3+1 bytes, checksum FAIL\n");
  EXPECT_EQ(Quit(), 0);
}

TEST_F(ClientSession, CatShowsTheCatalogueAsTheSpectrumsScreen) {
  for (const char* name : {"ALPHA.TAP", "BRAVO.TAP", "CHARLIE.TAP", "DELTA.TAP"}) {
    root.WriteFile(std::string("TAPES/") + name, {});
  }
  std::filesystem::create_directory(root / "TAPES" / "UTILS");
  const ClientRun run = Client({"cmd", "CD TAPES", "open", "charlie", "cat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Not a terminal: the current image's inverse field is marked below it.
  EXPECT_EQ(run.out,
            "C \"CD TAPES\": sent\n"
            "O \"charlie\": sent\n"
            "   ALPHA.     BRAVO.   CHARLIE. \n"
            "                      ^^^^^^^^^^\n"
            "   DELTA.  \n"
            "\n"
            "C:\\TAPES\\*.TAP\n"
            "            .              ..   \n"
            "        UTILS   \n");
  const ClientRun raw = Client({"cat", "--raw", "*.*"});
  ASSERT_EQ(raw.exit_code, 0) << raw.err;
  EXPECT_THAT(raw.out, StartsWith("41 4C 50 48 41 2E 54 41 50 06"));  // ALPHA.TAP and the PRINT comma
  EXPECT_THAT(raw.out, HasSubstr("0D 80\n"));
  EXPECT_EQ(Quit(), 0);
}

TEST_F(ClientSession, CmdMakesChangesAndRemovesDirectories) {
  const ClientRun made = Client({"cmd", "MD GAMES", "cmd", "CD GAMES", "cat"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_TRUE(std::filesystem::is_directory(root / "GAMES"));
  EXPECT_THAT(made.out, HasSubstr("NO FILES FOUND\n\nC:\\GAMES\\*.TAP\n"));
  const ClientRun removed = Client({"cmd", "CD ..", "cmd", "RD GAMES"});
  ASSERT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_FALSE(std::filesystem::exists(root / "GAMES"));
  EXPECT_EQ(Quit(), 0);
}

// A command word always begins its command: the line of
// docs/without-hardware.md runs whole, a mask or name that is a command word is given with --mask or in
// capitals, and a name left out because a command word followed is a
// usage error that sends nothing.
TEST_F(ClientSession, ACommandWordIsNeverTakenAsAMaskOrAName) {
  root.WriteFile("LOAD.TAP", TapBlock(0xFF, kCodeData));
  root.WriteFile("LOAD", {});  // what the mask load finds
  const ClientRun run = Client({"cmd", "MD SUB", "cmd", "CD SUB", "cat", "cmd", "CD .."});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "C \"MD SUB\": sent\n"
            "C \"CD SUB\": sent\n"
            "NO FILES FOUND\n"
            "\n"
            "C:\\SUB\\*.TAP\n"
            "            .              ..   \n"
            "C \"CD ..\": sent\n");
  const ClientRun masked = Client({"cat", "--mask", "load", "cat", "LOAD"});
  ASSERT_EQ(masked.exit_code, 0) << masked.err;
  const std::string listing = "    LOAD.  \n\nC:\\\\LOAD\n          SUB            TEMP   \n";
  EXPECT_EQ(masked.out, listing + listing);
  const ClientRun capitals = Client({"open", "LOAD", "load", "--length", "4"});
  ASSERT_EQ(capitals.exit_code, 0) << capitals.err;
  EXPECT_EQ(capitals.out, "O \"LOAD\": sent\nblock 1: flag 0xFF, 4+1 bytes, checksum PASS\n");

  struct Case {
    std::vector<std::string> commands;
    const char* missing;
  };
  const Case cases[] = {{{"open", "cat"}, "NAME"},
                        {{"erase", "load"}, "NAME"},
                        {{"cmd", "quit"}, "TEXT"},
                        {{"save", "load"}, "IN.tap"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands[0]);
    const ClientRun refused = Client(c.commands);
    EXPECT_EQ(refused.exit_code, 64);
    EXPECT_THAT(refused.err, StartsWith(std::string(c.missing) + " is required\n"));
    EXPECT_THAT(refused.err, HasSubstr("A word that names a command always begins that command"));
    EXPECT_EQ(refused.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(root / "CAT.TAP"));
  EXPECT_TRUE(std::filesystem::exists(root / "LOAD.TAP"));
  EXPECT_EQ(Quit(), 0);
}

// A client on a cable that another one holds (it waits for a stopped
// server) is refused at once with the first one's process id; the first
// goes on when the server does, and the cable is free again after it.
TEST_F(ClientSession, ASecondClientOnTheCableIsRefusedWithTheFirstOnesProcessId) {
  ::kill(server_->pid(), SIGSTOP);
  ServerProcess first(NIBBLEWIRE_CLIENT_PROGRAM, {"--cable", Cable().string(), "--timeout", "30", "cat"},
                      root.path());
  ASSERT_TRUE(AwaitSeatHolder(first.pid())) << first.StandardError();
  const ClientRun second = Client({"cat"});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err, "nibblewire-client: attach: another Spectrum side (process " + std::to_string(first.pid()) +
                            ") is attached to the virtual cable " + Cable().string() + "\n");
  ::kill(server_->pid(), SIGCONT);
  EXPECT_EQ(first.Wait(std::chrono::seconds(20)), 0) << first.StandardError();
  EXPECT_THAT(first.StandardOutput(), HasSubstr("NO FILES FOUND"));
  EXPECT_EQ(Client({"cat"}).exit_code, 0);
  EXPECT_EQ(Quit(), 0);
}

// A client that waits for a server that does not answer: a stopped one
// costs it its time-out and the message says so; one that is killed
// meanwhile is seen gone, long before the time-out.
TEST_F(ClientSession, AServerThatStopsAnsweringOrGoesAwayEndsTheWait) {
  ::kill(server_->pid(), SIGSTOP);
  const ClientRun stopped = Client({"--timeout", "0.5", "open", "game"});
  EXPECT_EQ(stopped.exit_code, 1);
  EXPECT_EQ(stopped.err, "nibblewire-client: attach: the link did not come back in step: the server did not answer "
                         "within 500 ms\n");

  ServerProcess waiting(NIBBLEWIRE_CLIENT_PROGRAM, {"--cable", Cable().string(), "--timeout", "60", "cat"},
                        root.path());
  ASSERT_TRUE(AwaitSeatHolder(waiting.pid())) << waiting.StandardError();
  const auto killed = std::chrono::steady_clock::now();
  ::kill(server_->pid(), SIGKILL);
  EXPECT_EQ(waiting.Wait(std::chrono::seconds(30)), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(30));
  EXPECT_EQ(waiting.StandardError(), "nibblewire-client: attach: no server is running on cable " + Cable().string() +
                                         "\n");
}

// A 48K SNA: the 27-byte header, then RAM from 16384. The screen's cell at
// row 12, column 16 (well below the restart program in the top lines) has
// red ink on blue paper and its top-left pixel set.
Bytes TestSnapshot() {
  Bytes sna(27 + 49152, 0x00);
  sna[19] = 0x04;                 // IFF2: interrupts enabled
  sna[23] = 0x00;                 // SP 0xFF00, low byte first; PC 0x8000 lies there
  sna[24] = 0xFF;
  sna[25] = 0x01;                 // IM 1
  sna[26] = 0x02;                 // border red
  sna[27 + 0xFF00 - 0x4000] = 0x00;
  sna[27 + 0xFF01 - 0x4000] = 0x80;
  sna[27 + 0x0800 + 0x80 + 16] = 0x80;     // pixel row 96 (0x40 + 4 * 8), byte column 16
  sna[27 + 6144 + 12 * 32 + 16] = 0x0A;    // attribute: paper 1 blue, ink 2 red
  return sna;
}

TEST_F(ClientSession, SnapshotWritesATapThatLibspectrumReadsAndThePictureOfTheScreen) {
  root.WriteFile("CARD.SNA", TestSnapshot());
  const std::string tap = Host("../card.tap");
  const std::string png = Host("../card.png");
  const ClientRun run = Client({"open", "card.sna", "snapshot", "-o", tap, "--screen", png});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("block 1: flag 0x00, 17+1 bytes, checksum PASS, Program: \"loader    \""));
  EXPECT_THAT(run.out, HasSubstr("block 5: flag 0xFF, 42240+1 bytes, checksum PASS\n"));

  const Bytes file = root.ReadFile("../card.tap");
  libspectrum_tape* tape = libspectrum_tape_alloc();
  ASSERT_EQ(libspectrum_tape_read(tape, file.data(), file.size(), LIBSPECTRUM_ID_TAPE_TAP, "card.tap"),
            LIBSPECTRUM_ERROR_NONE);
  std::vector<std::size_t> lengths;
  libspectrum_tape_iterator it;
  for (libspectrum_tape_block* block = libspectrum_tape_iterator_init(&it, tape); block != nullptr;
       block = libspectrum_tape_iterator_next(&it)) {
    lengths.push_back(libspectrum_tape_block_data_length(block));
  }
  libspectrum_tape_free(tape);
  EXPECT_EQ(lengths, (std::vector<std::size_t>{19, 25, 19, 6914, 42242}));

  int width = 0, height = 0;
  const std::vector<std::uint8_t> rgb = ReadPngRgb(png, width, height);
  ASSERT_EQ(width, 256);
  ASSERT_EQ(height, 192);
  auto pixel = [&](int x, int y) {
    const auto i = static_cast<std::size_t>((y * 256 + x) * 3);
    return std::vector<std::uint8_t>{rgb[i], rgb[i + 1], rgb[i + 2]};
  };
  EXPECT_EQ(pixel(128, 96), (std::vector<std::uint8_t>{0xD7, 0x00, 0x00}));  // ink: red
  EXPECT_EQ(pixel(129, 96), (std::vector<std::uint8_t>{0x00, 0x00, 0xD7}));  // paper: blue
  EXPECT_EQ(Quit(), 0);
}

// A version 2 Z80 file for a 128K machine (hardware mode 3), which a 48K
// Spectrum cannot run: its three pages each a run of 16384 zeros.
Bytes Z80For128K() {
  Bytes z80(30, 0x00);                          // PC 0 at 6-7: version 2 or 3
  z80[29] = 0x01;                               // IM 1
  const Bytes extra = {23, 0x00,                // additional header length
                       0x00, 0x80,              // PC 0x8000
                       0x03};                   // hardware mode 3: 128K
  z80.insert(z80.end(), extra.begin(), extra.end());
  z80.resize(30 + 2 + 23, 0x00);
  for (int page : {4, 5, 8}) {
    Bytes data;
    for (int i = 0; i < 64; ++i) data.insert(data.end(), {0xED, 0xED, 0xFF, 0x00});  // 255 zeros
    data.insert(data.end(), {0xED, 0xED, 0x40, 0x00});                              // 64 more
    z80.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
    z80.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    z80.push_back(static_cast<std::uint8_t>(page));
    z80.insert(z80.end(), data.begin(), data.end());
  }
  return z80;
}

TEST_F(ClientSession, ARefusedSnapshotEndsAfterTheLoaderWithAClearError) {
  root.WriteFile("BIG.Z80", Z80For128K());
  const ClientRun run = Client({"open", "big.z80", "snapshot", "-o", Host("../big.tap")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.out, HasSubstr("block 2: flag 0xFF, 23+1 bytes, checksum FAIL\n"));
  EXPECT_THAT(run.err, HasSubstr("nibblewire-client: snapshot: the server could not load the snapshot"));
  EXPECT_FALSE(std::filesystem::exists(root / "../big.tap"));
  EXPECT_EQ(Quit(), 0);
}

TEST_F(ClientSession, LoadWithNoBlockToSendSaysSoAndLeavesTheServerInStep) {
  // The scratch tape is current: L sends nothing, and what the Spectrum then
  // reads is the idle server's echo: 0x88, or 0xC8 when it copied the low
  // nibble of L first. A count sent after it would reach the server as
  // letters: --length 88 is an X.
  for (const std::vector<std::string>& load : {std::vector<std::string>{"load"},
                                               std::vector<std::string>{"load", "--length", "88"}}) {
    const ClientRun run = Client(load);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, MatchesRegex("nibblewire-client: load: no block came: the byte 0x[8C]8 is what the server "
                                      "shows while it waits for a letter.*"));
  }
  const ClientRun snapshot = Client({"snapshot", "-o", Host("../none.tap")});
  EXPECT_EQ(snapshot.exit_code, 1);
  EXPECT_THAT(snapshot.err, MatchesRegex(".*the loader's header \\(block 1\\) did not come: the byte 0x[8C]8 .*"));

  // An empty tape's flag is named; a tape is no snapshot.
  const ClientRun empty = Client({"open", "new", "load"});
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_THAT(empty.err, HasSubstr("load: the flag 0xE9 (233) is what the server sends for an empty tape image"));
  const ClientRun tape = Client({"open", "new", "snapshot", "-o", Host("../none.tap")});
  EXPECT_EQ(tape.exit_code, 1);
  EXPECT_THAT(tape.err, HasSubstr("snapshot: the current image NEW.TAP is not a snapshot: open an .SNA or .Z80 file"));
  EXPECT_EQ(Client({"cat"}).exit_code, 0) << "the server still serves";
  EXPECT_EQ(Quit(), 0);
}

// Where the server would put the blocks in its scratch tape, save refuses
// and sends nothing; where it saves into an image, save goes ahead.
TEST_F(ClientSession, SaveRefusesWhileTheScratchTapeIsCurrent) {
  const Bytes tape = TapBlock(0xFF, kCodeData);
  root.WriteFile("../one.tap", tape);
  root.WriteFile("GAME.TAP", {});
  root.WriteFile("OTHER.TAP", {});
  struct Case {
    std::vector<std::string> before;
    bool refused;
  };
  const Case cases[] = {
      {{"cmd", "cd"}, true},
      {{"open", "game", "cmd", "CD .."}, true},
      {{"open", "game.z80"}, true},
      {{"open", "game", "erase", ".\\GAME"}, true},
      {{"open", "game", "cmd", "MD NEW"}, false},
      {{"open", "game", "erase", "other"}, false},
      {{"open", "saved.tzx"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.before));
    std::vector<std::string> commands = c.before;
    commands.insert(commands.end(), {"save", Host("../one.tap")});
    const ClientRun run = Client(commands);
    if (c.refused) {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_THAT(run.err, HasSubstr("save: no tape image is open: open one first"));
    } else {
      EXPECT_EQ(run.exit_code, 0) << run.err;
    }
    EXPECT_EQ(std::filesystem::file_size(root / "TEMP/UNKNOWN"), 0u) << "a block reached the scratch tape";
  }
  EXPECT_EQ(root.ReadFile("GAME.TAP"), Join({tape, tape}));  // made again after its erase, then saved into twice
  EXPECT_FALSE(std::filesystem::exists(root / "OTHER.TAP"));
  EXPECT_EQ(Quit(), 0);
}

// With no server on the cable the client says so at once, not after its
// time-out, and leaves the cable as it was.
TEST(ClientAttach, NoServerOnTheCableIsSaidAtOnce) {
  TempRoot root;
  const Bytes idle = {0x00, 0x80, 0x00, 0x00};  // as a server that has gone left it
  root.WriteFile("cable", idle);
  const auto start = std::chrono::steady_clock::now();
  const ClientRun run = RunClient(root, {"--cable", (root / "cable").string(), "--timeout", "60", "open", "game"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "nibblewire-client: attach: no server is running on cable " + (root / "cable").string() + "\n");
  EXPECT_EQ(root.ReadFile("cable"), idle);
}

TEST(ClientAttach, NoCableOrAnotherFileIsRefusedAndLeftAsItWas) {
  TempRoot root;
  const std::string missing = (root / "cable").string();
  const ClientRun absent = RunClient(root, {"--cable", missing, "quit"});
  EXPECT_EQ(absent.exit_code, 1);
  EXPECT_EQ(absent.err, "nibblewire-client: attach: no server has made the virtual cable " + missing +
                            ": start nibblewire-virtual " + missing + " first\n");
  EXPECT_FALSE(std::filesystem::exists(root / "cable"));

  const Bytes tape = {0x02, 0x00, 0xFF, 0xFF, 0x02};
  root.WriteFile("GAME.TAP", tape);
  const ClientRun other = RunClient(root, {"--cable", (root / "GAME.TAP").string(), "quit"});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_EQ(other.err, "nibblewire-client: attach: cannot use the virtual cable " + (root / "GAME.TAP").string() +
                           ": it holds 5 bytes, and a cable file holds 4: is it another file?\n");
  EXPECT_EQ(root.ReadFile("GAME.TAP"), tape);
}

TEST(ClientCommandLine, HelpForTheToolAndEachCommandAndAUsageError) {
  TempRoot root;
  const ClientRun help = RunClient(root, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* command : {"open", "erase", "cmd", "quit", "cat", "load", "save", "snapshot"}) {
    EXPECT_THAT(help.out, HasSubstr(std::string("  ") + command + " ")) << command;
  }
  const ClientRun load_help = RunClient(root, {"load", "--help"});
  EXPECT_EQ(load_help.exit_code, 0);
  EXPECT_THAT(load_help.out, HasSubstr("--length"));
  EXPECT_THAT(load_help.out, HasSubstr("how many blocks to load (default: 1)"));
  const ClientRun wrong = RunClient(root, {"--cable", (root / "cable").string(), "fly"});
  EXPECT_EQ(wrong.exit_code, 64);

  // A time-out is a number of seconds greater than 0, and the message says so.
  for (const char* timeout : {"0", "-1", "abc", "5s", "nan", "inf", "1e300"}) {
    SCOPED_TRACE(timeout);
    const ClientRun bad = RunClient(root, {"--cable", (root / "cable").string(), "--timeout", timeout, "quit"});
    EXPECT_EQ(bad.exit_code, 64);
    EXPECT_THAT(bad.err, StartsWith("--timeout: "));
    EXPECT_THAT(bad.err, HasSubstr(timeout));
    EXPECT_THAT(bad.err, AnyOf(HasSubstr("give the seconds as a number greater than 0, such as 10 or 0.5"),
                               HasSubstr("at most 1000000 seconds")));
  }
}

}  // namespace
}  // namespace nibblewire::testing
