// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/tape_player.h"

#include <libspectrum.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <mutex>

#include "machine/libspectrum_memory.h"
#include "machine/playable_tzx.h"
#include "machine/tape_deck.h"
#include "machine/tzx_blocks.h"

namespace nibblewire::spectrum48 {
namespace {

constexpr std::uint32_t kTStatesPerMs = 3500;
constexpr std::uint32_t kTapPauseMs = 1000;
// No loader reads pulses shorter than the IN that samples them, so a tape
// whose edges come faster than one in 16 T-states on average, beyond a
// first million, carries no signal a 48K could read: a jump or loop that
// turns for ever through blocks that take no time (groups, texts, pulses
// of length 0) or through pulses of a few T-states would otherwise keep the
// player busy without end.
constexpr std::uint64_t kShortestPulse = 16;
constexpr std::uint64_t kEdgesBeyondPulses = 1'000'000;

// libspectrum reports through one global function; while the player calls it,
// the complaint is kept for the error it gives.
thread_local std::string last_complaint;
libspectrum_error Keep(libspectrum_error error, const char* format, va_list arguments) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, arguments);
  last_complaint = text;
  return error;
}

class Complaints {
 public:
  Complaints() : previous_(libspectrum_error_function) {
    last_complaint.clear();
    libspectrum_error_function = Keep;
  }
  ~Complaints() { libspectrum_error_function = previous_; }
  Complaints(const Complaints&) = delete;
  Complaints& operator=(const Complaints&) = delete;
  std::string Last(const char* otherwise) const { return last_complaint.empty() ? otherwise : last_complaint; }

 private:
  libspectrum_error_function_t previous_;
};

bool HasData(libspectrum_tape_type type) {
  return type == LIBSPECTRUM_TAPE_BLOCK_ROM || type == LIBSPECTRUM_TAPE_BLOCK_TURBO ||
         type == LIBSPECTRUM_TAPE_BLOCK_PURE_DATA;
}

bool RomTimed(libspectrum_tape_block* block) {
  const libspectrum_tape_type type = libspectrum_tape_block_type(block);
  if (type == LIBSPECTRUM_TAPE_BLOCK_ROM) return true;
  if (type != LIBSPECTRUM_TAPE_BLOCK_TURBO || libspectrum_tape_block_data_length(block) == 0) return false;
  const int pilot_pulses = libspectrum_tape_block_data(block)[0] < 128 ? kRomHeaderPilotPulses : kRomDataPilotPulses;
  return libspectrum_tape_block_pilot_length(block) == kRomPilotPulse &&
         libspectrum_tape_block_sync1_length(block) == kRomSync1Pulse &&
         libspectrum_tape_block_sync2_length(block) == kRomSync2Pulse &&
         libspectrum_tape_block_bit0_length(block) == kRomZeroPulse &&
         libspectrum_tape_block_bit1_length(block) == kRomOnePulse &&
         libspectrum_tape_block_pilot_pulses(block) == static_cast<std::size_t>(pilot_pulses) &&
         libspectrum_tape_block_bits_in_last_byte(block) == 8;
}

}  // namespace

TapePlayer::TapePlayer(std::span<const std::uint8_t> image) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { libspectrum_init(); });
  const Complaints complaints;
  const bool tzx = HasTzxSignature(image);
  PlayableTzx playable;
  if (tzx) {
    playable = ForPlaying(image);
    if (!playable.refusal.empty()) throw TapeError(playable.refusal);
    image = playable.image;
  }
  tape_ = libspectrum_tape_alloc();
  if (!tzx) {
    AppendTapBlocks(image);
  } else if (libspectrum_tape_read(tape_, image.data(), image.size(), LIBSPECTRUM_ID_TAPE_TZX, nullptr) !=
             LIBSPECTRUM_ERROR_NONE) {
    libspectrum_tape_free(tape_);
    throw TapeError(complaints.Last("libspectrum cannot read it"));
  }
  libspectrum_tape_iterator it;
  bool header_seen = false;
  for (libspectrum_tape_block* block = libspectrum_tape_iterator_init(&it, tape_); block != nullptr;
       block = libspectrum_tape_iterator_next(&it)) {
    ++block_count_;
    if (!header_seen && HasData(libspectrum_tape_block_type(block)) &&
        libspectrum_tape_block_data_length(block) == 19 && libspectrum_tape_block_data(block)[0] == 0) {
      header_seen = true;
      first_header_bytes_ = libspectrum_tape_block_data(block)[1] == 3;
    }
  }
}

TapePlayer::~TapePlayer() { libspectrum_tape_free(tape_); }

// A TAP's blocks go in as standard-speed blocks with a second's pause, as
// libspectrum reads a TAP, but built here: its reader would take a file that
// starts like a compressed one for one and unpack it first.
void TapePlayer::AppendTapBlocks(std::span<const std::uint8_t> image) {
  std::vector<TapeBlock> blocks;
  try {
    blocks = ParseTap(image);
  } catch (const std::runtime_error& error) {
    libspectrum_tape_free(tape_);
    throw TapeError(error.what());
  }
  for (const TapeBlock& data : blocks) {
    libspectrum_tape_block* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_ROM);
    libspectrum_tape_block_set_data_length(block, data.size());
    libspectrum_tape_block_set_data(block, LibspectrumCopy(data));
    libspectrum_tape_block_set_pause(block, kTapPauseMs);
    // As libspectrum's own readers set it: a block's length counts its pause.
    libspectrum_tape_block_set_pause_tstates(block, kTapPauseMs * kTStatesPerMs);
    libspectrum_tape_append_block(tape_, block);
  }
}

void TapePlayer::Start(std::uint64_t tstate) {
  started_ = true;
  start_ = next_edge_ = tstate;
  if (block_count_ == 0) Stop(tstate);
}

bool TapePlayer::LevelAt(std::uint64_t tstate) {
  if (!started_) return false;
  while (!ended_ && next_edge_ <= tstate) PlayEdge();
  return level_;
}

std::uint64_t TapePlayer::SteadyUntil() const {
  if (!started_) return 0;
  return ended_ ? std::numeric_limits<std::uint64_t>::max() : next_edge_;
}

// The edge due now: its flags say what it does to the level, and its length
// how long until the next.
void TapePlayer::PlayEdge() {
  libspectrum_dword length = 0;
  int flags = 0;
  const Complaints complaints;
  if (libspectrum_tape_get_next_edge(&length, &flags, tape_) != LIBSPECTRUM_ERROR_NONE) {
    error_ = "the tape cannot be played: " + complaints.Last("libspectrum failed on a block");
    unplayable_ = true;
    Stop(next_edge_);
    return;
  }
  if (flags & LIBSPECTRUM_TAPE_FLAGS_NO_EDGE) {
    // the level stays
  } else if (flags & LIBSPECTRUM_TAPE_FLAGS_LEVEL_LOW) {
    level_ = false;
  } else if (flags & LIBSPECTRUM_TAPE_FLAGS_LEVEL_HIGH) {
    level_ = true;
  } else {
    level_ = !level_;
  }
  if (flags & (LIBSPECTRUM_TAPE_FLAGS_STOP | LIBSPECTRUM_TAPE_FLAGS_STOP48 | LIBSPECTRUM_TAPE_FLAGS_TAPE)) {
    Stop(next_edge_);
    return;
  }
  if (++edges_ > kEdgesBeyondPulses + (next_edge_ - start_) / kShortestPulse) {
    error_ = "the tape's pulses are too short for any loader";
    Stop(next_edge_);
    return;
  }
  next_edge_ += length;
}

void TapePlayer::Stop(std::uint64_t tstate) {
  ended_ = true;
  end_ = tstate;
}

std::uint64_t TapePlayer::PlayedTStates(std::uint64_t tstate) const {
  if (!started_) return 0;
  return (ended_ ? end_ : std::max(tstate, start_)) - start_ + taken_tstates_;
}

std::optional<std::span<const std::uint8_t>> TapePlayer::TakeRomBlock(std::uint64_t tstate) {
  LevelAt(tstate);
  if (!Playing()) return std::nullopt;
  libspectrum_tape_block* block = libspectrum_tape_current_block(tape_);
  if (block == nullptr || !RomTimed(block) || libspectrum_tape_state(tape_) != LIBSPECTRUM_TAPE_STATE_PILOT) {
    return std::nullopt;
  }
  const libspectrum_byte* data = libspectrum_tape_block_data(block);
  taken_.assign(data, data + libspectrum_tape_block_data_length(block));
  const std::uint64_t pause = libspectrum_tape_block_pause(block) * std::uint64_t{kTStatesPerMs};
  // Its signal: libspectrum's length counts the pause too, which plays on here.
  taken_tstates_ += libspectrum_tape_block_length(block) - libspectrum_tape_block_pause_tstates(block);
  int position = 0;
  libspectrum_tape_position(&position, tape_);
  level_ = false;  // a pause leaves the signal low
  if (static_cast<std::size_t>(position) + 1 >= block_count_) {
    Stop(tstate + pause);
  } else {
    libspectrum_tape_select_next_block(tape_);
    next_edge_ = tstate + pause;
  }
  return std::span<const std::uint8_t>(taken_);
}

}  // namespace nibblewire::spectrum48
