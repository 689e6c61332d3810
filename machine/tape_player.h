// SPDX-License-Identifier: GPL-3.0-or-later
// A tape image played as a signal in Spectrum time: libspectrum turns every
// TZX block (and every TAP block) into edges, a TZX first rewritten into
// blocks it plays (playable_tzx.h), and the player keeps the level
// that the EAR input sees at any T-state. It plays once, from the first
// block: it ends at the tape's end or at a stop block (0x20 with no pause,
// 0x2A), and never rewinds.
//
// LD-BYTES may take a ROM-timed data block (0x10, or 0x11 at the ROM's
// timings) whole while the head is still in its pilot tone; the player then
// moves on past that block and its pause, and counts the block's length as
// tape time played.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// libspectrum's handle, kept out of this header.
struct libspectrum_tape;

namespace nibblewire::spectrum48 {

class TapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TapePlayer {
 public:
  // Reads the image (TZX or TAP bytes); throws TapeError with libspectrum's
  // complaint when it cannot.
  explicit TapePlayer(std::span<const std::uint8_t> image);
  ~TapePlayer();
  TapePlayer(const TapePlayer&) = delete;
  TapePlayer& operator=(const TapePlayer&) = delete;

  std::size_t BlockCount() const { return block_count_; }
  // Whether the first header on the tape (a 19-byte block of flag 0) is a
  // Bytes header, which LOAD "" CODE loads.
  bool FirstHeaderIsBytes() const { return first_header_bytes_; }

  // The motor on at tstate: the first edge comes then.
  void Start(std::uint64_t tstate);
  // Plays every edge due by tstate (the T-states of the machine's
  // Counters::tstates, never going back) and gives the level then.
  bool LevelAt(std::uint64_t tstate);
  // The T-state before which the level LevelAt last gave cannot change: the
  // next edge due, never once the tape has ended, 0 before Start.
  std::uint64_t SteadyUntil() const;
  bool Playing() const { return started_ && !ended_; }
  bool Ended() const { return ended_; }
  // When the tape stopped; valid once Ended().
  std::uint64_t EndTState() const { return end_; }
  // Tape time from Start to tstate or to the end, blocks taken whole included.
  std::uint64_t PlayedTStates(std::uint64_t tstate) const;
  // Why the tape stopped playing early, when it did: libspectrum failed on a
  // block, or its edges come too fast for any loader (a loop through blocks
  // that take no time, for one).
  const std::string& error() const { return error_; }
  // The error is libspectrum's failure on a block: no player here plays it.
  bool Unplayable() const { return unplayable_; }

  // The ROM-timed data block under the head (flag, data, checksum) when the
  // head is in its pilot tone at tstate, the head then moved past it; the
  // bytes stay valid until the next call. Nothing otherwise.
  std::optional<std::span<const std::uint8_t>> TakeRomBlock(std::uint64_t tstate);

 private:
  void AppendTapBlocks(std::span<const std::uint8_t> image);
  void PlayEdge();
  void Stop(std::uint64_t tstate);

  libspectrum_tape* tape_ = nullptr;
  std::size_t block_count_ = 0;
  bool first_header_bytes_ = false;
  bool started_ = false;
  bool ended_ = false;
  bool level_ = false;
  std::uint64_t start_ = 0;
  std::uint64_t next_edge_ = 0;  // when the next edge is due
  std::uint64_t end_ = 0;
  std::uint64_t taken_tstates_ = 0;  // the signal of the blocks taken whole
  std::uint64_t edges_ = 0;          // played since Start
  std::string error_;
  bool unplayable_ = false;
  std::vector<std::uint8_t> taken_;  // the block TakeRomBlock gave
};

}  // namespace nibblewire::spectrum48
