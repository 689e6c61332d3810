// SPDX-License-Identifier: GPL-3.0-or-later
// What each command of nibblewire-client does with a session on the cable,
// and what it prints: the exchanges come from SpectrumClient, the rendering
// from catalogue_screen and screen_picture, the files from tap_file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "tools/catalogue_screen.h"
#include "tools/spectrum_client.h"

namespace nibblewire::client {

// One run of the client: the cable and what carries over from one command to
// the next (the data length the last loaded header announced, the name of
// the current image as the server made it, when this run opened one, and
// whether the server's scratch tape is current, when this run knows).
struct Session {
  SpectrumClient& client;
  std::ostream& out;
  InverseStyle inverse_style;
  std::optional<std::uint16_t> announced_length;
  std::optional<std::string> current_image = std::nullopt;
  // After cd, quit, erase of the current image and open of a name the
  // server saves nothing into, S would go to the scratch tape, which L never
  // sends: save refuses. Unknown at the start of a run (an image opened by
  // an earlier run may well be current), when save goes ahead.
  std::optional<bool> scratch_current = std::nullopt;
};

// The name O makes current for what was sent: upper-cased, with ".TAP"
// unless its fourth-last character is a dot.
std::string ServerNameOfOpen(const std::string& sent);
// The name E erases for what was sent: "@#QJX!@#.QJX" for nothing, with
// ".tap" unless it ends in ".TZX" (any case).
std::string ServerNameOfErase(const std::string& sent);
// The last part of a DOS path, after its last '\\', '/' or ':', upper-cased.
std::string LastPathPart(const std::string& name);

struct CatOptions {
  std::string mask;
  bool raw = false;
  std::size_t max_bytes = kMaxListingBytes;
};
struct LoadOptions {
  std::optional<std::uint16_t> length;  // otherwise 17 for a header, and a header's length for its data
  int blocks = 1;
  std::filesystem::path output;  // empty: no TAP file
};
struct SnapshotOptions {
  std::filesystem::path output;
  std::filesystem::path screen;  // empty: no picture
};

void RunOpen(Session& session, const std::string& name);
void RunErase(Session& session, const std::string& name);
void RunCmd(Session& session, const std::string& text);
void RunQuit(Session& session);
void RunCat(Session& session, const CatOptions& options);
void RunLoad(Session& session, const LoadOptions& options);
void RunSave(Session& session, const std::filesystem::path& input);
void RunSnapshot(Session& session, const SnapshotOptions& options);

}  // namespace nibblewire::client
