// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/playable_tzx.h"

#include <algorithm>
#include <optional>

#include "machine/csw_recording.h"
#include "machine/tzx_blocks.h"

namespace nibblewire::spectrum48 {
namespace {

constexpr std::uint8_t kEmptyText[] = {0x30, 0x00};
constexpr int kMostPulsesInBlock = 255;          // a pulse sequence's count byte
constexpr std::uint32_t kLongestPulse = 0xFFFF;  // its 16-bit lengths
constexpr std::uint8_t kPauseBlock = 0x20, kPulsesBlock = 0x13, kJumpBlock = 0x23, kCallBlock = 0x26,
                       kReturnBlock = 0x27, kCswBlock = 0x18;

// The IDs libspectrum reads.
bool KnownToLibspectrum(std::uint8_t id) {
  return (id >= 0x10 && id <= 0x15) || id == 0x19 || (id >= 0x20 && id <= 0x25) || id == 0x28 || id == 0x2A ||
         id == 0x2B || (id >= 0x30 && id <= 0x33) || id == 0x35 || id == 0x5A;
}

// Where a data block keeps its used bits and its 24-bit data length, from its ID.
struct DataFields {
  std::size_t used_bits, length;
};
std::optional<DataFields> DataFieldsOf(std::uint8_t id) {
  if (id == 0x11) return DataFields{1 + 12, 1 + 15};
  if (id == 0x14) return DataFields{1 + 4, 1 + 7};
  return std::nullopt;
}

std::string BlockName(std::size_t index) { return "block " + std::to_string(index + 1); }

struct Refused {
  std::string why;
};

// A jump written to the played image whose offset waits for its target's
// place there.
struct Aim {
  std::size_t offset_at;    // of its 16-bit offset in the played image
  std::ptrdiff_t from;      // the jump's own index among the played blocks
  std::ptrdiff_t to_block;  // the block of the file it aims at, perhaps off the tape
  std::size_t block;        // its own block of the file, for a refusal
};

class PlayedTape {
 public:
  explicit PlayedTape(std::span<const std::uint8_t> image)
      : image_(image), blocks_(ReadTzxBlocks(image).blocks), limit_(image.size() + kMostPlayedGrowth) {
    out_.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), kTzxHeaderSize)));
    played_at_.resize(blocks_.size());
    // The first return and the first call at or after each block.
    next_return_.resize(blocks_.size() + 1, blocks_.size());
    next_call_.resize(blocks_.size() + 1, blocks_.size());
    for (std::size_t i = blocks_.size(); i-- > 0;) {
      next_return_[i] = blocks_[i].id == kReturnBlock ? i : next_return_[i + 1];
      next_call_[i] = blocks_[i].id == kCallBlock ? i : next_call_[i + 1];
    }
  }

  std::vector<std::uint8_t> Play() {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      played_at_[i] = played_blocks_;
      PlayBlock(i, file_aims_);
      if (blocks_[i].id == kCallBlock) PlayCalls(i);
    }
    for (const Aim& aim : file_aims_) {
      const bool on_tape = aim.to_block >= 0 && static_cast<std::size_t>(aim.to_block) < blocks_.size();
      // A jump off the tape stays off it, for libspectrum to fail on when it plays it.
      const std::ptrdiff_t to = on_tape            ? played_at_[static_cast<std::size_t>(aim.to_block)]
                                : aim.to_block < 0 ? -1
                                                   : played_blocks_;
      AimJump(aim, to);
    }
    return std::move(out_);
  }

 private:
  std::span<const std::uint8_t> Bytes(std::size_t i) const {
    return image_.subspan(blocks_[i].offset, blocks_[i].length);
  }

  void Append(std::span<const std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    ++played_blocks_;
    CheckGrowth();
  }

  void CheckGrowth() const {
    if (out_.size() > limit_) throw Refused{"played out, it would be more than 16 MiB longer than its file"};
  }

  // Block i in its played form; the jumps it holds go to aims.
  void PlayBlock(std::size_t i, std::vector<Aim>& aims) {
    const auto bytes = Bytes(i);
    const std::uint8_t id = blocks_[i].id;
    if (id == kCswBlock) return PlayCsw(i);
    const bool no_pulses = (id == 0x12 && TzxNumber(bytes, 3, 2) == 0) || (id == kPulsesBlock && bytes[1] == 0);
    if (!KnownToLibspectrum(id) || no_pulses || id == 0x28 || id == kCallBlock) return Append(kEmptyText);
    const std::size_t start = out_.size();
    Append(bytes);
    if (id == kJumpBlock) {
      const auto offset = static_cast<std::int16_t>(TzxNumber(bytes, 1, 2));
      aims.push_back({start + 1, played_blocks_ - 1, static_cast<std::ptrdiff_t>(i) + offset, i});
    }
    const auto fields = DataFieldsOf(id);
    if (fields && bytes[fields->used_bits] == 0) {
      const std::uint32_t length = TzxNumber(bytes, fields->length, 3);
      out_[start + fields->used_bits] = 8;
      if (length > 0) {
        for (int b = 0; b < 3; ++b) {
          out_[start + fields->length + static_cast<std::size_t>(b)] =
              static_cast<std::uint8_t>((length - 1) >> (8 * b));
        }
        out_.pop_back();
      }
    }
  }

  // Each sequence that call block i calls, copied after it.
  void PlayCalls(std::size_t i) {
    const auto bytes = Bytes(i);
    const std::string call = "the call sequence in " + BlockName(i);
    const std::uint32_t calls = TzxNumber(bytes, 1, 2);
    for (std::uint32_t c = 0; c < calls; ++c) {
      const auto offset = static_cast<std::int16_t>(TzxNumber(bytes, 3 + 2 * c, 2));
      const std::ptrdiff_t target = static_cast<std::ptrdiff_t>(i) + offset;
      if (target < 0 || static_cast<std::size_t>(target) >= blocks_.size()) {
        throw Refused{call + " calls block " + std::to_string(target + 1) + ", which is not on the tape"};
      }
      const auto first = static_cast<std::size_t>(target);
      const std::size_t last = next_return_[first];
      if (last == blocks_.size()) {
        throw Refused{call + " calls " + BlockName(first) + ", whose sequence has no return (block 0x27)"};
      }
      if (next_call_[first] < last) {
        throw Refused{call + " calls " + BlockName(first) + ", whose sequence holds another call sequence (" +
                      BlockName(next_call_[first]) + ")"};
      }
      PlayCopy(first, last);
    }
  }

  // Blocks first to last (a return) once more; a jump among them lands in
  // this copy, and none may leave it.
  void PlayCopy(std::size_t first, std::size_t last) {
    std::vector<std::ptrdiff_t> copy_at(last - first + 1);
    std::vector<Aim> aims;
    for (std::size_t k = first; k <= last; ++k) {
      copy_at[k - first] = played_blocks_;
      PlayBlock(k, aims);
    }
    for (const Aim& aim : aims) {
      if (aim.to_block < static_cast<std::ptrdiff_t>(first) || aim.to_block > static_cast<std::ptrdiff_t>(last)) {
        throw Refused{"the jump in " + BlockName(aim.block) + " leaves the called sequence it is in"};
      }
      AimJump(aim, copy_at[static_cast<std::size_t>(aim.to_block) - first]);
    }
  }

  void AimJump(const Aim& aim, std::ptrdiff_t to) {
    const std::ptrdiff_t offset = to - aim.from;
    if (offset < INT16_MIN || offset > INT16_MAX) {
      throw Refused{"the jump in " + BlockName(aim.block) + " reaches too far once the tape is played out"};
    }
    out_[aim.offset_at] = static_cast<std::uint8_t>(offset & 0xFF);
    out_[aim.offset_at + 1] = static_cast<std::uint8_t>((offset >> 8) & 0xFF);
  }

  // The recording's pulses, 255 to a pulse sequence, then its pause.
  void PlayCsw(std::size_t i) {
    const std::optional<CswRecording> recording = ReadCswRecording(Bytes(i).subspan(1));
    const std::string csw = "the CSW recording in " + BlockName(i);
    if (!recording) throw Refused{csw + " is too short"};
    const std::ptrdiff_t played_before = played_blocks_;
    std::size_t count_at = 0;
    int count = kMostPulsesInBlock;
    const auto piece = [&](std::uint32_t length) {
      if (count == kMostPulsesInBlock) {
        out_.push_back(kPulsesBlock);
        count_at = out_.size();
        out_.push_back(0);
        ++played_blocks_;
        count = 0;
      }
      out_.push_back(static_cast<std::uint8_t>(length & 0xFF));
      out_.push_back(static_cast<std::uint8_t>(length >> 8));
      out_[count_at] = static_cast<std::uint8_t>(++count);
    };
    const std::string why = EachCswPulse(*recording, [&](std::uint32_t tstates) {
      // Two edges at one T-state leave the level as it was.
      for (; tstates > kLongestPulse; tstates -= kLongestPulse) {
        piece(kLongestPulse);
        piece(0);
      }
      piece(tstates);
      CheckGrowth();
    });
    if (!why.empty()) throw Refused{csw + " " + why};
    if (recording->pause_ms > 0) {
      const std::uint8_t pause[] = {kPauseBlock, static_cast<std::uint8_t>(recording->pause_ms & 0xFF),
                                    static_cast<std::uint8_t>(recording->pause_ms >> 8)};
      Append(pause);
    }
    if (played_blocks_ == played_before) Append(kEmptyText);
  }

  std::span<const std::uint8_t> image_;
  std::vector<TzxBlock> blocks_;
  std::size_t limit_;
  std::vector<std::uint8_t> out_;
  std::ptrdiff_t played_blocks_ = 0;
  std::vector<std::ptrdiff_t> played_at_;  // each block of the file among the played ones
  std::vector<std::size_t> next_return_, next_call_;
  std::vector<Aim> file_aims_;  // jumps outside called sequences
};

}  // namespace

PlayableTzx ForPlaying(std::span<const std::uint8_t> image) {
  PlayableTzx playable;
  try {
    playable.image = PlayedTape(image).Play();
  } catch (const Refused& refused) {
    playable.refusal = refused.why;
  }
  return playable;
}

}  // namespace nibblewire::spectrum48
