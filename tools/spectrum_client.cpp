// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/spectrum_client.h"

#include <memory>
#include <string>

#include "tools/client_error.h"
#include "tools/progress_bar.h"

namespace nibblewire::client {
namespace {

// Runs one request; what the request client found wrong becomes the tool's
// error, with the same words.
template <typename Request>
auto Told(Request request) {
  try {
    return request();
  } catch (const RequestError& error) {
    throw ClientError(error.what());
  }
}

}  // namespace

SpectrumClient::SpectrumClient(const std::filesystem::path& cable, std::chrono::milliseconds timeout)
    : cable_(cable, timeout, CableFile::Missing::Fail) {}

void SpectrumClient::ShowProgressOn(std::FILE* out) {
  if (out == nullptr) return requests_.ShowProgress(nullptr);
  // One bar per transfer: it clears its line when the transfer's progress,
  // which holds it, is dropped.
  requests_.ShowProgress([out](const std::string& label) -> RequestClient::Progress {
    auto bar = std::make_shared<ProgressBar>(out, label);
    return [bar](std::size_t done, std::size_t total) { bar->Update(done, total); };
  });
}

void SpectrumClient::Recover() {
  Told([&] { requests_.Recover(); });
}

void SpectrumClient::Open(std::string_view name) {
  Told([&] { requests_.Open(name); });
}
void SpectrumClient::Erase(std::string_view name) {
  Told([&] { requests_.Erase(name); });
}
void SpectrumClient::Command(std::string_view text) {
  Told([&] { requests_.Directory(text); });
}
void SpectrumClient::Quit() {
  Told([&] { requests_.Quit(); });
}

std::vector<std::uint8_t> SpectrumClient::Catalogue(std::string_view mask, std::size_t max_bytes) {
  return Told([&] { return requests_.Catalogue(mask, max_bytes); });
}

TapBlock SpectrumClient::LoadBlock(const std::function<std::uint16_t(std::uint8_t flag)>& length_for_flag) {
  return Told([&] { return requests_.Load(length_for_flag); });
}

void SpectrumClient::SaveBlock(std::span<const std::uint8_t> block) {
  // A TAP file's length field holds the whole block, flag and checksum too.
  if (block.size() < 2 || block.size() > 0xFFFF) {
    throw ClientError("a block of " + std::to_string(block.size()) +
                      " bytes cannot be saved: it needs a flag and a checksum, 65535 bytes at most");
  }
  Told([&] { requests_.Save(block); });
}

SnapshotDelivery SpectrumClient::LoadSnapshot() {
  return Told([&] { return requests_.Snapshot(); });
}

}  // namespace nibblewire::client
