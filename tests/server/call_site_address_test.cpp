// SPDX-License-Identifier: GPL-3.0-or-later
// The report's addresses of the server's call sites: each is fixed by the
// caller's file, function, the service called and the step, never by a line,
// so that the addresses users quote stay as they are across releases. The
// table holds every call site of the request handlers, start-up and
// shut-down: a call site added, moved to another function or renamed gets
// its row here, and the rows must stay apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "dos/file_error.h"
#include "server/command_loop.h"
#include "tests/support/tape_server.h"

namespace nibblewire::testing {
namespace {

// Gives an address in the form the table and the runtime error line use: the high 16 bits, a
// colon, the low 16 bits, each as four upper-case hex digits. 0x3631BE1B becomes "3631:BE1B". The
// zero padding counts, since the comparisons below are on text: without it 0x0EDA0BAB would come
// out as "EDA:BAB" and miss its row.
std::string Address(std::uint32_t address) {
  // Ten characters are used at most: four digits, the colon, four digits and the closing null.
  char text[16];
  // The shift and the mask leave at most 0xFFFF in each half, so neither can grow past four
  // digits. The casts give %X the unsigned int it reads from the argument list.
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(address >> 16),
                static_cast<unsigned>(address & 0xFFFF));
  return text;
}

// The name is one of the parts an address is made from, so one function has to give the same name
// however its signature is spelled. Return type, namespaces, parameters, a lambda's tail and a
// template's "[with ...]" suffix all go; a class in front of the function stays, as in
// DosDisk::Open.
TEST(ReportedFunctionName, KeepsTheNameAndItsClassAlone) {
  // Each pair is a full signature and the name expected from it. The anonymous namespace and the
  // lambda come in two spellings each, which must end alike. The std::span and DosFile rows have a
  // return type with its own "::", the span one with a space inside as well, so neither the first
  // space nor the first "::" marks where the name begins. A lambda counts as the function around
  // it: both ShutDown rows give "ShutDown".
  const std::pair<const char*, const char*> cases[] = {
      {"void nibblewire::{anonymous}::LoadTapeBlock(nibblewire::ServerState&)", "LoadTapeBlock"},
      {"void nibblewire::(anonymous namespace)::LoadTapeBlock(nibblewire::ServerState&)", "LoadTapeBlock"},
      {"nibblewire::{anonymous}::ShutDown(nibblewire::ServerState&)::<lambda()>", "ShutDown"},
      {"auto nibblewire::(anonymous namespace)::ShutDown(ServerState &)::(anonymous class)::operator()() const",
       "ShutDown"},
      {"std::span<const unsigned char> nibblewire::ReceiveWholeRecords(nibblewire::ServerState&, int32_t)",
       "ReceiveWholeRecords"},
      {"nibblewire::DosFile nibblewire::DosDisk::Open(std::string_view, nibblewire::RecordSize, Where)",
       "DosDisk::Open"},
      {"nibblewire::SaveCutBack::SaveCutBack(const nibblewire::DosFile&, nibblewire::CallSite)",
       "SaveCutBack::SaveCutBack"},
      {"T nibblewire::{anonymous}::Read(nibblewire::DosFile&) [with T = std::array<unsigned char, 3>]", "Read"},
      {"int main(int, char**)", "main"},
  };
  // EXPECT and not ASSERT, so that one wrong name does not hide the results of the pairs after it.
  for (const auto& [function_name, reported] : cases) EXPECT_EQ(ReportedFunctionName(function_name), reported);
}

// Works out each row's address from its four strings and compares it with the one written down. In
// the table the rows of one file share the first half, and function, service and step show in the
// second: "close" is B303:5A2F in ShutDown and B303:3A3F in StartUp. Rewording any of the four
// strings is therefore a change to an address that users may already have quoted.
TEST(CallSiteAddress, EverySiteOfTheServerHasItsOwnFixedAddress) {
  // The first four fields stand in the order CallSiteAddress takes them. All five are plain
  // strings filled by position, so two swapped columns still compile and show up only as a wrong
  // address.
  struct Site {
    const char* file;
    // Written as ReportedFunctionName gives it, without namespace or parameters.
    const char* function;
    // May be empty: SaveTapeBlock and LoadTzxBlock have rows that name no service.
    const char* service;
    // Tells apart calls of one service within one function, and is empty where no more is needed.
    // LoadTapeBlock's reads differ in this alone: "" gives 3631:BE1B and "the head" gives
    // 3631:CC62.
    const char* step;
    // Written out as text and never computed here, so that a change in how addresses are made
    // fails the test instead of moving both sides together.
    const char* address;
  };
  // Sorted by file, function, service and step, which makes a row easy to find; the checks do not
  // depend on the order. The loop sees only what is listed, so a new call site's row is added by
  // hand.
  const Site sites[] = {
      {"command_loop.cpp", "ShutDown", "close", "", "B303:5A2F"},
      {"command_loop.cpp", "ShutDown", "close", "the emptied scratch tape", "B303:61D4"},
      {"command_loop.cpp", "ShutDown", "create", "", "B303:1F18"},
      {"command_loop.cpp", "ShutDown", "erase", "", "B303:B7EF"},
      {"command_loop.cpp", "StartUp", "change to", "", "B303:7F51"},
      {"command_loop.cpp", "StartUp", "close", "", "B303:3A3F"},
      {"command_loop.cpp", "StartUp", "create", "", "B303:FB6E"},
      {"command_loop.cpp", "StartUp", "make", "", "B303:10A4"},
      {"command_loop.cpp", "StartUp", "open", "", "B303:0A3B"},
      {"current_tape.cpp", "EraseTape", "close", "", "1760:FADF"},
      {"current_tape.cpp", "EraseTape", "erase", "", "1760:7598"},
      {"current_tape.cpp", "EraseTape", "open", "", "1760:37F7"},
      {"current_tape.cpp", "OpenTape", "close", "", "1760:4971"},
      {"current_tape.cpp", "OpenTape", "close", "the new image", "1760:B140"},
      {"current_tape.cpp", "OpenTape", "create", "", "1760:D47F"},
      {"current_tape.cpp", "OpenTape", "open", "", "1760:9AF8"},
      {"directory_commands.cpp", "ChangeDirectoryCommand", "change to", "", "1213:FD31"},
      {"directory_commands.cpp", "ChangeDirectoryCommand", "close", "", "1213:DF1E"},
      {"directory_commands.cpp", "ChangeDirectoryCommand", "open", "", "1213:5F4F"},
      {"directory_commands.cpp", "RunDirectoryCommand", "make", "", "1213:E8BE"},
      {"directory_commands.cpp", "RunDirectoryCommand", "remove", "", "1213:86B1"},
      {"image_chain.cpp", "MendChainEnd", "cut back", "", "CC19:EF9D"},
      {"image_chain.cpp", "MendChainEnd", "read", "", "CC19:1876"},
      {"image_chain.cpp", "MendChainEnd", "seek", "", "CC19:0DFC"},
      {"image_chain.cpp", "MendChainEnd", "size", "", "CC19:791B"},
      {"scratch_place.cpp", "KeepScratchTape", "close", "", "3399:2C38"},
      {"scratch_place.cpp", "KeepScratchTape", "open", "", "3399:B5D3"},
      {"scratch_place.cpp", "KeepScratchTape", "rename", "", "3399:B43B"},
      {"scratch_place.cpp", "KeepScratchTape", "size", "", "3399:4158"},
      {"sna_reader.cpp", "LoadSnaImage", "close", "", "569D:1525"},
      {"sna_reader.cpp", "LoadSnaImage", "open", "", "569D:F5AA"},
      {"sna_reader.cpp", "LoadSnaImage", "read", "", "569D:376E"},
      {"sna_reader.cpp", "LoadSnaImage", "seek", "", "569D:9FAA"},
      {"sna_reader.cpp", "LoadSnaImage", "seek", "to the count", "569D:ED8F"},
      {"sna_reader.cpp", "LoadSnaImage", "size", "", "569D:99A5"},
      {"snapshot_file.cpp", "LoadSnapshotFile", "close", "", "3AA8:1BAC"},
      {"snapshot_file.cpp", "LoadSnapshotFile", "open", "", "3AA8:124A"},
      {"snapshot_file.cpp", "LoadSnapshotFile", "read", "", "3AA8:9CDE"},
      {"snapshot_file.cpp", "LoadSnapshotFile", "seek", "", "3AA8:F194"},
      {"snapshot_file.cpp", "LoadSnapshotFile", "size", "", "3AA8:E207"},
      {"tape_loading.cpp", "LoadTapeBlock", "position", "", "3631:5A30"},
      {"tape_loading.cpp", "LoadTapeBlock", "read", "", "3631:BE1B"},
      {"tape_loading.cpp", "LoadTapeBlock", "read", "after the rewind", "3631:3281"},
      {"tape_loading.cpp", "LoadTapeBlock", "read", "the head", "3631:CC62"},
      {"tape_loading.cpp", "LoadTapeBlock", "seek", "", "3631:BF91"},
      {"tape_loading.cpp", "LoadTapeBlock", "seek", "back to the cut head", "3631:F855"},
      {"tape_loading.cpp", "LoadTapeBlock", "seek", "past the head", "3631:3319"},
      {"tape_loading.cpp", "LoadTapeBlock", "seek", "to the next block", "3631:9389"},
      {"tape_loading.cpp", "LoadTapeBlock", "size", "", "3631:E040"},
      {"tape_loading.cpp", "LoadTapeBlock", "size", "for the next block", "3631:DED5"},
      {"tape_loading.cpp", "SendTapeBytes", "position", "", "3631:5185"},
      {"tape_loading.cpp", "SendTapeBytes", "read", "", "3631:0BC5"},
      {"tape_loading.cpp", "SendWholeRecords", "close", "", "3631:6773"},
      {"tape_loading.cpp", "SendWholeRecords", "open", "", "3631:E752"},
      {"tape_loading.cpp", "SendWholeRecords", "read", "", "3631:8993"},
      {"tape_loading.cpp", "SendWholeRecords", "seek", "", "3631:0D00"},
      {"tape_loading.cpp", "SendWholeRecords", "seek", "past the run", "3631:F0D9"},
      {"tape_saving.cpp", "ReceiveTapeBytes", "position", "", "1E7C:8B6D"},
      {"tape_saving.cpp", "ReceiveTapeBytes", "write", "", "1E7C:7709"},
      {"tape_saving.cpp", "ReceiveWholeRecords", "close", "", "1E7C:FC5B"},
      {"tape_saving.cpp", "ReceiveWholeRecords", "close", "the records", "1E7C:ED32"},
      {"tape_saving.cpp", "ReceiveWholeRecords", "open", "", "1E7C:D3CE"},
      {"tape_saving.cpp", "ReceiveWholeRecords", "open", "anew", "1E7C:C699"},
      {"tape_saving.cpp", "ReceiveWholeRecords", "seek", "", "1E7C:6191"},
      {"tape_saving.cpp", "ReceiveWholeRecords", "seek", "anew", "1E7C:3B30"},
      {"tape_saving.cpp", "ReceiveWholeRecords", "size", "", "1E7C:A3CF"},
      {"tape_saving.cpp", "ReceiveWholeRecords", "size", "anew", "1E7C:2111"},
      {"tape_saving.cpp", "ReceiveWholeRecords", "write", "", "1E7C:0649"},
      {"tape_saving.cpp", "SaveTapeBlock", "", "", "1E7C:D90D"},
      {"tape_saving.cpp", "SaveTapeBlock", "", "removed while current", "1E7C:4528"},
      {"tape_saving.cpp", "SaveTapeBlock", "close", "", "1E7C:07DC"},
      {"tape_saving.cpp", "SaveTapeBlock", "cut back", "", "1E7C:F7B3"},
      {"tape_saving.cpp", "SaveTapeBlock", "flush", "", "1E7C:5A89"},
      {"tape_saving.cpp", "SaveTapeBlock", "keep the length", "", "1E7C:D282"},
      {"tape_saving.cpp", "SaveTapeBlock", "lock", "", "1E7C:C1DF"},
      {"tape_saving.cpp", "SaveTapeBlock", "open", "", "1E7C:02CF"},
      {"tape_saving.cpp", "SaveTapeBlock", "position", "saved", "1E7C:4E60"},
      {"tape_saving.cpp", "SaveTapeBlock", "seek", "", "1E7C:257E"},
      {"tape_saving.cpp", "SaveTapeBlock", "seek", "after the cut-back", "1E7C:5AD2"},
      {"tape_saving.cpp", "SaveTapeBlock", "size", "after the cut-back", "1E7C:8B48"},
      {"tzx_loading.cpp", "LoadTzxBlock", "", "", "0EDA:CB5D"},
      {"tzx_loading.cpp", "LoadTzxBlock", "position", "", "0EDA:C46F"},
      {"tzx_loading.cpp", "LoadTzxBlock", "read byte", "", "0EDA:4A97"},
      {"tzx_loading.cpp", "LoadTzxBlock", "seek", "", "0EDA:7CC8"},
      {"tzx_loading.cpp", "LoadTzxBlock", "seek", "to the next block", "0EDA:FE54"},
      {"tzx_loading.cpp", "LoadTzxBlock", "size", "", "0EDA:7933"},
      {"tzx_loading.cpp", "Window", "read", "", "0EDA:9B3A"},
      {"tzx_loading.cpp", "Window", "seek", "", "0EDA:0BAB"},
      {"z80_reader.cpp", "LoadZ80Image", "size", "", "AAC6:62D7"},
  };
  // Holds the addresses of the rows already passed, both halves together, so the shared first half
  // of a file's rows is no clash.
  std::set<std::string> seen;
  for (const Site& site : sites) {
    // Names the row in any failure below, which would otherwise show two addresses and not the
    // call site. The first piece is made a std::string because two C strings cannot be joined with
    // +.
    SCOPED_TRACE(std::string(site.file) + " " + site.function + " " + site.service + " " + site.step);
    EXPECT_EQ(Address(CallSiteAddress(site.file, site.function, site.service, site.step)), site.address);
    // insert reports false in second when the address is already there. This also catches a row
    // pasted in twice, whose address would still match its strings.
    EXPECT_TRUE(seen.insert(site.address).second) << "two call sites share " << site.address;
  }
}

// A handler's failure is reported at its row's address: L of stray bytes
// after the last block reads a head that is not there.
TEST(CallSiteAddress, AHandlersFailureCarriesItsRowsAddress) {
  TapeServer server;
  // One whole block, then a stray byte. 03 00 is the length, low byte first; the three bytes it
  // counts are the flag 01, the data AA and the checksum AB (01 xor AA). The 05 that follows is
  // half of a two-byte length, so the next head cannot be read whole.
  server.root.WriteFile("GAME.TAP", {0x03, 0x00, 0x01, 0xAA, 0xAB, 0x05});
  server.Open("game");
  // Takes the whole block first, which leaves the tape at the stray 05. Without this the L below
  // would meet a good block and not the cut-short head.
  server.Load(1);
  try {
    RunCommand(server.state, 'L');
    // FAIL leaves the test at once, so an L that throws nothing cannot pass unnoticed.
    FAIL() << "L of a cut-short head succeeded";
  } catch (const FileError& error) {
    // The table test feeds in strings by hand; here the address comes from the real call site,
    // which ties the row to the code. It is the row with the empty step, not "the head"
    // (3631:CC62), and the text compared includes the closing carriage return and line feed.
    EXPECT_EQ(FormatRuntimeError(error), "Runtime error 100 at 3631:BE1B!\r\n");  // LoadTapeBlock, read
  }
}

}  // namespace
}  // namespace nibblewire::testing
