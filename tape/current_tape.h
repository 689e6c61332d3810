// SPDX-License-Identifier: GPL-3.0-or-later
// The O and E requests: choosing the CurrentTape by name (created empty when
// missing) and erasing a tape image. The ScratchTape is current again when
// the image that is erased is the current one. Neither request answers.
#pragma once
#include <string_view>

namespace nibblewire {

struct ServerState;

// The name O gives when the Spectrum sends none, and E's.
inline constexpr std::string_view kDefaultTapeName = "AUTO";
inline constexpr std::string_view kDefaultEraseName = "@#QJX!@#.QJX";

// O: receives the name upper-cased, appends ".TAP" unless it ends in a dot
// and three characters, creates the file when it is missing and opens it as
// the CurrentTape with its read head on the first block.
void OpenTape(ServerState& state);

// E: receives the name as sent and appends ".tap" unless it ends in ".TZX"
// (any letter case), so that it erases tape images alone; erases that image
// when it exists, first closing it and making the ScratchTape current when it is the
// CurrentTape (names compared without regard to letter case).
void EraseTape(ServerState& state);

}  // namespace nibblewire
