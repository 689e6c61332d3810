// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/client_commands.h"

#include <cstdio>
#include <fstream>
#include <span>
#include <utility>

#include "machine/screen_pixels.h"
#include "tape/tape_loading.h"
#include "tools/client_error.h"
#include "tools/screen_picture.h"
#include "tools/tap_file.h"

namespace nibblewire::client {
namespace {

// Carries out the client's commands, each by calls on session.client with a report on session.out.
// The commands share what the Session remembers: open, erase, cmd and quit note there which image
// the server should now have current, and RunSave and RunSnapshot consult that before they send
// anything. RunLoad keeps there the length that a header announced, for the data block after it.
// Failures leave as ClientError, and the notes are changed only after the client call has
// returned.
constexpr std::uint16_t kHeaderLength = 17;  // what the ROM's loader asks for a header

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Changes a to z only, whatever the locale; other bytes stay as they are.
std::string UpperCased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// "block 1: flag 0x00, 17+1 bytes, checksum PASS, Program: "hello     ", 58 bytes"
std::string DescribeBlock(int number, std::span<const std::uint8_t> block) {
  char head[64];
  // The count leaves out the flag and the checksum, so a block of 19 bytes shows as 17+1. The
  // block must hold at least those two bytes, or the unsigned subtraction wraps round.
  std::snprintf(head, sizeof head, "block %d: flag 0x%02X, %zu+1 bytes, checksum %s", number, block[0],
                block.size() - 2, ChecksumPasses(block) ? "PASS" : "FAIL");
  std::string text = head;
  if (block[0] == kEmptyTapeFlag) text += " (the flag an empty tape image sends)";
  const std::string header = DescribeHeader(block);
  if (!header.empty()) text += ", " + header;
  return text;
}

// Opens the file anew for each block, so the blocks before a failed one stay in it. A failed open
// leaves the stream in its failed state, so the last check covers that as well as the write.
void AppendTapFile(const std::filesystem::path& path, std::span<const std::uint8_t> block) {
  std::vector<std::uint8_t> tap;
  AppendTapBlock(tap, block);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (out) out.write(reinterpret_cast<const char*>(tap.data()), static_cast<std::streamsize>(tap.size()));
  if (!out) throw ClientError("cannot append to " + path.string());
}

}  // namespace

// Works out the name that the server will use, without asking it. "game" gives GAME.TAP and
// "draw.sna" gives DRAW.SNA, but only a dot fourth from the end counts as an extension, so "a.z8"
// gives A.Z8.TAP. The result is never empty, which lets callers take its last character.
std::string ServerNameOfOpen(const std::string& sent) {
  std::string name = UpperCased(sent.empty() ? "AUTO" : sent.substr(0, 255));
  if (!(name.size() >= 4 && name[name.size() - 4] == '.')) name += ".TAP";
  return name;
}

// Unlike open, erase keeps only a .tzx ending: "draw.sna" becomes draw.sna.tap. The case is kept
// here, and LastPathPart evens it out for the comparison.
std::string ServerNameOfErase(const std::string& sent) {
  std::string name = sent.empty() ? "@#QJX!@#.QJX" : sent.substr(0, 255);
  if (!(name.size() >= 4 && UpperCased(name.substr(name.size() - 4)) == ".TZX")) name += ".tap";
  return name;
}

std::string LastPathPart(const std::string& name) {
  const std::size_t separator = name.find_last_of("\\/:");
  return UpperCased(separator == std::string::npos ? name : name.substr(separator + 1));
}

void RunOpen(Session& session, const std::string& name) {
  session.client.Open(name);
  session.current_image = ServerNameOfOpen(name);
  // S saves into a name that ends in P (.TAP) or X (.TZX), and into no other.
  const char last = session.current_image->back();
  // GAME.TAP clears the flag; DRAW.SNA sets it, and RunSave then refuses. Capitals are enough here
  // because ServerNameOfOpen has upper-cased the name.
  session.scratch_current = last != 'P' && last != 'X';
  session.out << "O " << Quoted(name) << ": sent\n";
}

void RunErase(Session& session, const std::string& name) {
  session.client.Erase(name);
  // The server also takes a name spelt otherwise (".\\game") for the current
  // image: the same last part counts as the same file.
  if (session.current_image &&
      LastPathPart(ServerNameOfErase(name)) == LastPathPart(*session.current_image)) {
    session.current_image.reset();
    session.scratch_current = true;
  }
  session.out << "E " << Quoted(name) << ": sent\n";
}

void RunCmd(Session& session, const std::string& text) {
  session.client.Command(text);
  // Only CD, in either case, makes the client forget the image, so a save after it needs a new
  // open. Other commands, such as MD, leave the notes alone.
  if (UpperCased(text.substr(0, 2)) == "CD") {
    session.current_image.reset();
    session.scratch_current = true;
  }
  session.out << "C " << Quoted(text) << ": sent\n";
}

void RunQuit(Session& session) {
  session.client.Quit();
  session.current_image.reset();
  session.scratch_current = true;  // the next server starts with it
  session.out << "X: sent\n";
}

void RunCat(Session& session, const CatOptions& options) {
  const std::vector<std::uint8_t> listing = session.client.Catalogue(options.mask, options.max_bytes);
  session.out << (options.raw ? FormatHex(listing) : FormatScreen(RenderListing(listing), session.inverse_style));
}

void RunLoad(Session& session, const LoadOptions& options) {
  for (int i = 1; i <= options.blocks; ++i) {
    bool length_unknown = false;
    const TapBlock block = session.client.LoadBlock([&](std::uint8_t flag) -> std::uint16_t {
      if (options.length) return *options.length;
      if (flag == 0x00) return kHeaderLength;
      // The announced length serves one block only: taking it also clears it, so a second data
      // block in a row without a header counts as unknown.
      if (session.announced_length) return *std::exchange(session.announced_length, std::nullopt);
      // Ask for nothing, so that the link stays in step, and then say why.
      length_unknown = true;
      return 0;
    });
    // Must come before the general case below, since both hold for an empty tape and this message
    // tells the user more.
    if (length_unknown && block[0] == kEmptyTapeFlag) {
      throw ClientError("the flag 0xE9 (233) is what the server sends for an empty tape image: the current image "
                        "holds no block");
    }
    if (length_unknown) {
      char what[96];
      std::snprintf(what, sizeof what, "block %d (flag 0x%02X) has no header before it to give its length", i,
                    block[0]);
      throw ClientError(std::string(what) + ": give --length");
    }
    // Kept in the session, not in this function, so that "load load" can fetch a header with the
    // first command and its data with the second.
    if (block.size() == kHeaderBlockBytes && block[0] == 0x00) session.announced_length = HeaderDataLength(block);
    session.out << DescribeBlock(i, block) << '\n';
    if (!options.output.empty()) AppendTapFile(options.output, block);
  }
}

void RunSave(Session& session, const std::filesystem::path& input) {
  // Only a flag known to be true stops the save; when it holds no value, the save goes ahead.
  if (session.scratch_current.value_or(false)) {
    throw ClientError("no tape image is open: open one first (the server would keep the blocks in its scratch "
                      "tape, which L never sends)");
  }
  const std::vector<TapBlock> blocks = ParseTap(ReadLocalFile(input));
  if (blocks.empty()) throw ClientError(input.string() + " holds no block");
  // Checks the whole file before the first block is sent, so a short block near its end does not
  // leave half the file saved. It also makes block[0] and size() - 2 valid in the loop below.
  for (const TapBlock& block : blocks) {
    if (block.size() < 2) {
      throw ClientError(input.string() + " holds a block of " + std::to_string(block.size()) +
                        " bytes, without room for a flag and a checksum");
    }
  }
  int number = 0;
  for (const TapBlock& block : blocks) {
    session.client.SaveBlock(block);
    char line[64];
    std::snprintf(line, sizeof line, "block %d: flag 0x%02X, %zu data bytes saved", ++number, block[0],
                  block.size() - 2);
    session.out << line << '\n';
  }
}

void RunSnapshot(Session& session, const SnapshotOptions& options) {
  // L loads a snapshot only when the current name ends in A or 0 (.SNA,
  // .Z80), or in X: a .TZX whose program has a loader of its own goes out
  // as the snapshot of what it loads.
  const auto last = session.current_image ? session.current_image->back() : 'A';
  if (last != 'A' && last != '0' && last != 'X') {
    throw ClientError("the current image " + *session.current_image +
                      " is not a snapshot: open an .SNA or .Z80 file (or a .TZX with its own loader) first");
  }
  const SnapshotDelivery delivery = session.client.LoadSnapshot();
  // Listed before the refusal is looked at, so the user still sees which blocks came and which
  // checksum failed.
  for (std::size_t i = 0; i < delivery.blocks.size(); ++i) {
    session.out << DescribeBlock(static_cast<int>(i) + 1, delivery.blocks[i]) << '\n';
  }
  // Throws before any file is written, and before the screen is taken from the fourth block.
  if (delivery.refused) {
    throw ClientError(
        "the server could not load the snapshot: its loader came with a wrong checksum, so the Spectrum "
        "stops there with a tape loading error");
  }
  std::vector<std::uint8_t> tap;
  for (const TapBlock& block : delivery.blocks) AppendTapBlock(tap, block);
  WriteLocalFile(options.output, tap);
  session.out << "wrote " << options.output.string() << ": " << delivery.blocks.size() << " blocks, " << tap.size()
              << " bytes\n";
  if (!options.screen.empty()) {
    using spectrum48::kScreenBytes, spectrum48::kScreenHeight, spectrum48::kScreenWidth;
    const TapBlock& screen = delivery.blocks[3];  // flag, 6912 bytes, checksum
    // Starts at index 1 to pass over the flag. The span's fixed size is not checked against the
    // block, which must hold at least 6913 bytes.
    const std::vector<std::uint8_t> rgb =
        spectrum48::ScreenPixels(std::span<const std::uint8_t, kScreenBytes>(&screen[1], kScreenBytes));
    WritePng(options.screen, rgb, kScreenWidth, kScreenHeight);
    session.out << "wrote " << options.screen.string() << ": the screen, " << kScreenWidth << "x" << kScreenHeight
                << "\n";
  }
}

}  // namespace nibblewire::client
