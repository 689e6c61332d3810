#include "tools/spectrum_client.h"

#include <cstdio>
#include <string>

#include "tools/client_error.h"
#include "tools/progress_bar.h"

namespace nibblewire::client {
namespace {

constexpr std::uint8_t kEnter = 0x0D;
constexpr std::uint8_t kListingEnd = 0x80;
constexpr std::size_t kMaxText = 0xFFFF;  // a count on the wire has 16 bits

constexpr const char* kSnapshotBlockNames[kSnapshotBlocks] = {
    "the loader's header", "the loader", "the screen's header", "the screen", "the rest of memory"};

std::string Hex(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Runs one step of an exchange; a server that stops answering becomes a
// ClientError that says what was awaited.
template <typename Step>
auto Awaiting(const std::string& what, Step step) {
  try {
    return step();
  } catch (const LinkTimeout& timeout) {
    throw ClientError(what + ": " + timeout.what());
  }
}

// Feeds the cable's progress reports to a bar while it lives.
class ProgressHook {
 public:
  ProgressHook(CableSpectrum& cable, std::FILE* out, std::string label) : cable_(cable), bar_(out, std::move(label)) {
    cable_.SetProgress([this](std::size_t done, std::size_t total) { bar_.Update(done, total); });
  }
  ~ProgressHook() { cable_.SetProgress(nullptr); }
  ProgressHook(const ProgressHook&) = delete;
  ProgressHook& operator=(const ProgressHook&) = delete;

 private:
  CableSpectrum& cable_;
  ProgressBar bar_;
};

}  // namespace

bool MayBeIdleServer(std::uint8_t flag) { return flag == 0x88 || flag == 0xC8; }

SpectrumClient::SpectrumClient(const std::filesystem::path& cable, std::chrono::milliseconds timeout)
    : cable_(cable, timeout, CableFile::Missing::Fail) {}

void SpectrumClient::Recover() {
  try {
    cable_.Recover();
  } catch (const NoServer& gone) {
    throw ClientError(gone.what());  // the reason, not the step it cut short
  } catch (const LinkTimeout& timeout) {
    throw ClientError(std::string("the link did not come back in step: ") + timeout.what());
  }
}

void SpectrumClient::SendText(char letter, std::string_view text, std::string_view what) {
  if (text.size() > kMaxText) throw ClientError(std::string(what) + " is longer than 65535 characters");
  Awaiting("the server did not take " + std::string(1, letter) + " and " + std::string(what), [&] {
    cable_.SendByte(static_cast<std::uint8_t>(letter));
    cable_.SendText(text);
  });
}

void SpectrumClient::Open(std::string_view name) { SendText('O', name, "the name"); }
void SpectrumClient::Erase(std::string_view name) { SendText('E', name, "the name"); }
void SpectrumClient::Command(std::string_view text) { SendText('C', text, "the command"); }

void SpectrumClient::Quit() {
  Awaiting("the server did not take X", [&] { cable_.SendByte('X'); });
}

std::vector<std::uint8_t> SpectrumClient::Catalogue(std::string_view mask, std::size_t max_bytes) {
  SendText('D', mask, "the mask");
  std::vector<std::uint8_t> listing;
  // The listing carries no length: it ends with ENTER and the byte 0x80.
  while (listing.size() < 2 || listing[listing.size() - 2] != kEnter || listing.back() != kListingEnd) {
    if (listing.size() == max_bytes) {
      throw ClientError("the listing has no end bytes 0D 80 within " + std::to_string(max_bytes) + " bytes");
    }
    listing.push_back(Awaiting("the listing stopped after " + std::to_string(listing.size()) +
                                   " bytes, before its end bytes 0D 80",
                               [&] { return cable_.ReceiveByte(); }));
  }
  return listing;
}

TapBlock SpectrumClient::LoadBlock(const std::function<std::uint16_t(std::uint8_t flag)>& length_for_flag) {
  const std::uint8_t flag = Awaiting("no flag came for L", [&] {
    cable_.SendByte('L');
    return cable_.ReceiveByte();
  });
  if (MayBeIdleServer(flag)) {
    // Most likely no block at all: a count sent now would reach a server
    // that waits for a letter, as letters. Whichever it was, the recovery
    // leaves the server waiting for one.
    Recover();
    throw ClientError("no block came: the byte " + Hex(flag) +
                      " is what the server shows while it waits for a letter, as after L with no tape image "
                      "current (open one first)");
  }
  const std::uint16_t length = length_for_flag(flag);
  TapBlock block{flag};
  const std::vector<std::uint8_t> rest =
      Awaiting("the block with flag " + Hex(flag) + " stopped before its " + std::to_string(length + 1) +
                   " bytes came",
               [&] {
                 cable_.SendCount(length);
                 return ReceiveWithProgress(std::size_t{length} + 1, "load");
               });
  block.insert(block.end(), rest.begin(), rest.end());
  return block;
}

void SpectrumClient::SaveBlock(std::span<const std::uint8_t> block) {
  if (block.size() < 2 || block.size() > 0xFFFF) {
    throw ClientError("a block of " + std::to_string(block.size()) +
                      " bytes cannot be saved: it needs a flag and a checksum, 65535 bytes at most");
  }
  Awaiting("the server did not take the block", [&] {
    cable_.SendByte('S');
    cable_.SendCount(static_cast<std::uint16_t>(block.size() - 2));
    ProgressHook progress(cable_, progress_out_, "save");
    cable_.Send(block);
  });
}

SnapshotDelivery SpectrumClient::LoadSnapshot() {
  SnapshotDelivery delivery;
  for (int i = 0; i < kSnapshotBlocks; ++i) {
    const std::string name = std::string(kSnapshotBlockNames[i]) + " (block " + std::to_string(i + 1) + ")";
    // The first L is the request itself; the others ask for the next block.
    const std::uint8_t flag = Awaiting("the snapshot exchange stopped before " + name, [&] {
      cable_.SendByte('L');
      return cable_.ReceiveByte();
    });
    if (MayBeIdleServer(flag)) {
      Recover();
      throw ClientError(name + " did not come: the byte " + Hex(flag) +
                        " is what the server shows while it waits for a letter (is the current image a snapshot?)");
    }
    if (flag != kSnapshotFlags[i]) {
      throw ClientError(name + " came with flag " + Hex(flag) + " where the loader waits for " +
                        Hex(kSnapshotFlags[i]));
    }
    TapBlock block{flag};
    const std::vector<std::uint8_t> rest = Awaiting("the snapshot exchange stopped inside " + name, [&] {
      cable_.SendCount(kSnapshotLengths[i]);
      return ReceiveWithProgress(std::size_t{kSnapshotLengths[i]} + 1, "snapshot block " + std::to_string(i + 1));
    });
    block.insert(block.end(), rest.begin(), rest.end());
    const bool passes = ChecksumPasses(block);
    delivery.blocks.push_back(std::move(block));
    if (!passes) {
      if (i == 1) {
        delivery.refused = true;
        return delivery;
      }
      throw ClientError(name + " came with a wrong checksum: the Spectrum would stop with a tape loading error");
    }
  }
  return delivery;
}

std::vector<std::uint8_t> SpectrumClient::ReceiveWithProgress(std::size_t count, const std::string& label) {
  ProgressHook progress(cable_, progress_out_, label);
  return cable_.Receive(count);
}

}  // namespace nibblewire::client
