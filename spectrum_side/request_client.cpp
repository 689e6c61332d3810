// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum_side/request_client.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace nibblewire {
namespace {

constexpr std::uint8_t kEnter = 0x0D;
constexpr std::uint8_t kListingEnd = 0x80;
constexpr std::size_t kMaxText = 0xFFFF;  // a count on the wire has 16 bits

// Indexed in parallel with kSnapshotFlags and kSnapshotLengths, so the order must match theirs.
// The names serve LiveSnapshot's error texts.
constexpr const char* kSnapshotBlockNames[kSnapshotBlocks] = {
    "the loader's header", "the loader", "the screen's header", "the screen", "the rest of memory"};

std::string Hex(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// A block's flag, data and checksum XOR to 0 when the checksum is right.
bool ChecksumPasses(std::span<const std::uint8_t> block) {
  std::uint8_t sum = 0;
  for (const std::uint8_t byte : block) sum ^= byte;
  // The size test matters because the XOR alone would pass an empty block, or a lone byte 0x00,
  // neither of which holds both a flag and a checksum.
  return block.size() >= 2 && sum == 0;
}

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Runs one step of an exchange; a server that stops answering becomes a
// RequestError that says what was awaited.
template <typename Step>
auto Awaiting(const std::string& what, Step step) {
  // Hands back whatever the step returns. Other exceptions than LinkTimeout pass through with
  // their own type. The text is built before the step starts, so a count in it is the one from
  // before the wait.
  try {
    return step();
  } catch (const LinkTimeout& timeout) {
    throw RequestError(what + ": " + timeout.what());
  }
}

// Hands the endpoint a transfer's progress while it lives.
class Watch {
 public:
  Watch(ByteEndpoint& endpoint, const std::function<RequestClient::Progress(const std::string&)>& progress_for,
        const std::string& label)
      : endpoint_(endpoint), watching_(static_cast<bool>(progress_for)) {
    // The maker is called once per transfer, with the label, and what it returns is installed. An
    // empty maker must not be called: std::function would throw.
    if (watching_) endpoint_.SetProgress(progress_for(label));
  }
  ~Watch() {
    // Runs on an exception too, so a transfer that times out does not leave its callback
    // installed. When nothing was installed here, the endpoint's callback is left alone.
    if (watching_) endpoint_.SetProgress(nullptr);
  }
  // A copy would clear the callback when it died, while the transfer was still running.
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  ByteEndpoint& endpoint_;
  bool watching_;
};

}  // namespace

bool MayBeIdleServer(std::uint8_t flag) { return flag == 0x88 || flag == 0xC8; }

void RequestClient::Recover() {
  try {
    endpoint_.Recover();
  } catch (const NoServer& gone) {
    throw RequestError(gone.what());  // the reason, not the step it cut short
  } catch (const LinkTimeout& timeout) {
    throw RequestError(std::string("the link did not come back in step: ") + timeout.what());
  }
}

void RequestClient::SendCount(std::uint16_t count) {
  // Low byte first: 6912 is 0x1B00 and goes out as 00, then 1B.
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)};
  endpoint_.Send(bytes);
}

// The first L is the request itself; the others ask for the next block and
// reach the server as data.
void RequestClient::SendLetterForNextBlock() {
  const std::uint8_t letter = 'L';
  endpoint_.Send(std::span<const std::uint8_t>(&letter, 1));
}

void RequestClient::SendText(char letter, std::string_view text, std::string_view what) {
  // Tested before the letter goes out, so a text that is too long leaves the link untouched. 65535
  // characters still pass; 65536 would be cut to a count of 0 by the cast below.
  if (text.size() > kMaxText) throw RequestError(std::string(what) + " is longer than 65535 characters");
  Awaiting("the server did not take " + std::string(1, letter) + " and " + std::string(what), [&] {
    // The request is left open after the text: Open, Erase and Directory then end it, while
    // Catalogue goes on to read the answer.
    endpoint_.BeginRequest(static_cast<std::uint8_t>(letter));
    SendCount(static_cast<std::uint16_t>(text.size()));
    endpoint_.Send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  });
}

void RequestClient::Open(std::string_view name) {
  SendText('O', name, "the name");
  // Outside Awaiting, so that what it throws is not reworded as a name the server did not take.
  endpoint_.EndRequest();
}

void RequestClient::Erase(std::string_view name) {
  SendText('E', name, "the name");
  endpoint_.EndRequest();
}

void RequestClient::Directory(std::string_view command) {
  SendText('C', command, "the command");
  endpoint_.EndRequest();
}

void RequestClient::Quit() {
  Awaiting("the server did not take X", [&] { endpoint_.BeginRequest('X'); });
  endpoint_.EndRequest();
}

std::vector<std::uint8_t> RequestClient::Load(std::uint16_t wanted) {
  // A block saved with flag 0x88 comes back with it: no reason to stop here.
  if (endpoint_.Live()) return LiveLoad([wanted](std::uint8_t) { return wanted; }, false);
  // On a scripted endpoint the exchange is laid down in order and the results of Receive are
  // ignored; the bytes are those that EndRequest returns.
  endpoint_.BeginRequest('L');
  endpoint_.Receive(1);
  SendCount(wanted);
  // One more than wanted, for the checksum: 17 asks for 18 here, and with the flag the block has
  // 19 bytes.
  endpoint_.Receive(std::size_t{wanted} + 1);
  return endpoint_.EndRequest();
}

std::vector<std::uint8_t> RequestClient::Load(const std::function<std::uint16_t(std::uint8_t flag)>& length_for_flag) {
  // The flag must be in hand before the length can be chosen, and a scripted endpoint yields its
  // bytes when the request ends.
  if (!endpoint_.Live()) throw std::logic_error("the length asked for after the flag needs a live endpoint");
  return LiveLoad(length_for_flag, true);
}

std::vector<std::uint8_t> RequestClient::LiveLoad(
    const std::function<std::uint16_t(std::uint8_t flag)>& length_for_flag, bool idle_flag_is_no_block) {
  const std::uint8_t flag = Awaiting("no flag came for L", [&] {
    endpoint_.BeginRequest('L');
    return endpoint_.Receive(1).at(0);
  });
  if (idle_flag_is_no_block && MayBeIdleServer(flag)) {
    // Most likely no block at all: a count sent now would reach a server
    // that waits for a letter, as letters. Whichever it was, the recovery
    // leaves the server waiting for one.
    Recover();
    throw RequestError("no block came: the byte " + Hex(flag) +
                       " is what the server shows while it waits for a letter, as after L with no tape image "
                       "current (open one first)");
  }
  // Called while the exchange stands open between the flag and the count.
  const std::uint16_t length = length_for_flag(flag);
  std::vector<std::uint8_t> block{flag};
  // The sum in the text is done in int, so a length of 65535 reads as 65536 and does not wrap to
  // 0.
  Append(block, Awaiting("the block with flag " + Hex(flag) + " stopped before its " + std::to_string(length + 1) +
                             " bytes came",
                         [&] {
                           SendCount(length);
                           return ReceiveWatched(std::size_t{length} + 1, "load");
                         }));
  return block;
}

void RequestClient::Save(std::span<const std::uint8_t> block) {
  if (block.size() < 2 || block.size() > 0xFFFF + 2) {
    throw std::invalid_argument("a saved block holds a flag and a checksum and at most 65535 data bytes");
  }
  // The range check above keeps this between 0 and 65535, so the cast loses nothing: a block of 2
  // bytes counts 0, one of 65537 counts 65535.
  Save(static_cast<std::uint16_t>(block.size() - 2), block);
}

void RequestClient::Save(std::uint16_t count, std::span<const std::uint8_t> bytes) {
  Awaiting("the server did not take the block", [&] {
    endpoint_.BeginRequest('S');
    SendCount(count);
    // Set up after the letter and the count, so the progress covers the block's own bytes, and
    // gone before EndRequest.
    Watch watch(endpoint_, progress_for_, "save");
    endpoint_.Send(bytes);
  });
  endpoint_.EndRequest();
}

std::vector<std::uint8_t> RequestClient::Catalogue(std::string_view mask, std::size_t max_bytes) {
  if (!endpoint_.Live()) throw std::logic_error("a listing of unknown length needs a live endpoint");
  SendText('D', mask, "the mask");
  std::vector<std::uint8_t> listing;
  // The listing carries no length: it ends with ENTER and the byte 0x80.
  while (listing.size() < 2 || listing[listing.size() - 2] != kEnter || listing.back() != kListingEnd) {
    // The loop tests for the end bytes first, so a listing of exactly max_bytes that ends properly
    // is accepted.
    if (listing.size() == max_bytes) {
      throw RequestError("the listing has no end bytes 0D 80 within " + std::to_string(max_bytes) + " bytes");
    }
    // One byte at a time, since asking for more than the listing still holds would wait until the
    // time-out.
    listing.push_back(
        Awaiting("the listing stopped after " + std::to_string(listing.size()) + " bytes, before its end bytes 0D 80",
                 [&] { return endpoint_.Receive(1).at(0); }));
  }
  return listing;
}

SnapshotDelivery RequestClient::Snapshot() {
  if (endpoint_.Live()) return LiveSnapshot();
  endpoint_.BeginRequest('L');
  for (int i = 0; i < kSnapshotBlocks; ++i) {
    if (i > 0) SendLetterForNextBlock();
    endpoint_.Receive(1);
    SendCount(kSnapshotLengths[i]);
    endpoint_.Receive(std::size_t{kSnapshotLengths[i]} + 1);
  }
  const std::vector<std::uint8_t> got = endpoint_.EndRequest();
  // What came, cut where the loader's blocks end; a refused loader ends it.
  SnapshotDelivery delivery;
  std::size_t at = 0;
  for (int i = 0; i < kSnapshotBlocks && at < got.size(); ++i) {
    // Each block is its length plus flag and checksum: the header takes bytes 0 to 18, the loader
    // 19 to 43. The minimum keeps a last block that came short within what was received.
    const std::size_t size = std::min<std::size_t>(std::size_t{kSnapshotLengths[i]} + 2, got.size() - at);
    delivery.blocks.emplace_back(got.begin() + static_cast<std::ptrdiff_t>(at),
                                 got.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    // Index 1 is the loader. Bytes after a refused one are left out of the delivery.
    if (i == 1 && !ChecksumPasses(delivery.blocks.back())) {
      delivery.refused = true;
      break;
    }
  }
  return delivery;
}

SnapshotDelivery RequestClient::LiveSnapshot() {
  SnapshotDelivery delivery;
  for (int i = 0; i < kSnapshotBlocks; ++i) {
    const std::string name = std::string(kSnapshotBlockNames[i]) + " (block " + std::to_string(i + 1) + ")";
    const std::uint8_t flag = Awaiting("the snapshot exchange stopped before " + name, [&] {
      // BeginRequest opens the exchange once; the later letters are plain data within it.
      i == 0 ? endpoint_.BeginRequest('L') : SendLetterForNextBlock();
      return endpoint_.Receive(1).at(0);
    });
    // Tested before the expected flag, which is 0x00 or 0xFF, so a good block cannot be mistaken
    // for an idle server.
    if (MayBeIdleServer(flag)) {
      Recover();
      throw RequestError(name + " did not come: the byte " + Hex(flag) +
                         " is what the server shows while it waits for a letter (is the current image a snapshot?)");
    }
    if (flag != kSnapshotFlags[i]) {
      throw RequestError(name + " came with flag " + Hex(flag) + " where the loader waits for " +
                         Hex(kSnapshotFlags[i]));
    }
    std::vector<std::uint8_t> block{flag};
    Append(block, Awaiting("the snapshot exchange stopped inside " + name, [&] {
             SendCount(kSnapshotLengths[i]);
             return ReceiveWatched(std::size_t{kSnapshotLengths[i]} + 1, "snapshot block " + std::to_string(i + 1));
           }));
    // Worked out before the move below, which leaves the block without its bytes.
    const bool passes = ChecksumPasses(block);
    delivery.blocks.push_back(std::move(block));
    if (!passes) {
      // A bad checksum is an answer in the loader alone, which is already stored, so the delivery
      // holds 2 blocks. In the other four it is an error.
      if (i == 1) {
        delivery.refused = true;
        return delivery;
      }
      throw RequestError(name + " came with a wrong checksum: the Spectrum would stop with a tape loading error");
    }
  }
  return delivery;
}

std::vector<std::uint8_t> RequestClient::ReceiveWatched(std::size_t count, const std::string& label) {
  // Must be a named local: a temporary would be destroyed at once and take the callback away
  // before Receive ran.
  Watch watch(endpoint_, progress_for_, label);
  return endpoint_.Receive(count);
}

}  // namespace nibblewire
