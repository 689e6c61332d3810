// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/csw_recording.h"

#define ZLIB_CONST  // zlib's input pointer as const: it never writes there
#include <zlib.h>

#include <array>

#include "machine/tzx_blocks.h"

namespace nibblewire::spectrum48 {
namespace {

constexpr std::uint64_t kTStatesPerSecond = 3'500'000;
constexpr std::uint64_t kLongestRecording = 20ull * 60 * kTStatesPerSecond;
constexpr std::size_t kFixedFields = 14;          // the length up to the data
constexpr std::size_t kInflateSlice = 16 * 1024;  // Z-RLE unpacked at a time

// The RLE bytes, fed a slice at a time, into pulses in T-states.
class RlePulses {
 public:
  RlePulses(const CswRecording& recording, const std::function<void(std::uint32_t)>& pulse)
      : recording_(recording), pulse_(pulse) {}

  std::string Read(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
      std::string why;
      if (long_bytes_left_ > 0) {
        long_samples_ |= std::uint32_t{byte} << (8 * (4 - long_bytes_left_));
        if (--long_bytes_left_ == 0) why = Pulse(long_samples_);
      } else if (byte == 0) {
        long_bytes_left_ = 4;
        long_samples_ = 0;
      } else {
        why = Pulse(byte);
      }
      if (!why.empty()) return why;
    }
    return {};
  }

  std::string End() const {
    if (long_bytes_left_ > 0) return "ends inside a pulse";
    if (given_ != recording_.pulses) {
      return "holds " + std::to_string(given_) + " pulses, not the " + std::to_string(recording_.pulses) + " it states";
    }
    return {};
  }

 private:
  std::string Pulse(std::uint32_t samples) {
    if (given_ == recording_.pulses) {
      return "holds more pulses than the " + std::to_string(recording_.pulses) + " it states";
    }
    ++given_;
    // At most 2^24 Hz and 20 minutes of samples before this pulse's 2^32:
    // the product stays far below 2^64.
    samples_ += samples;
    const std::uint64_t end = (samples_ * kTStatesPerSecond + recording_.sample_rate / 2) / recording_.sample_rate;
    if (end > kLongestRecording) return "plays longer than 20 minutes";
    const auto length = static_cast<std::uint32_t>(end - end_);
    end_ = end;
    pulse_(length);
    return {};
  }

  const CswRecording& recording_;
  const std::function<void(std::uint32_t)>& pulse_;
  std::uint32_t given_ = 0;
  std::uint64_t samples_ = 0;  // since the block's start
  std::uint64_t end_ = 0;      // T-state at which the last pulse given ended
  int long_bytes_left_ = 0;    // of a 32-bit length after a 0 byte
  std::uint32_t long_samples_ = 0;
};

std::string Inflate(std::span<const std::uint8_t> data, RlePulses& rle) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return "cannot be unpacked: zlib has no memory";
  struct Ender {
    z_stream& stream;
    ~Ender() { inflateEnd(&stream); }
  } ender{stream};
  stream.next_in = data.data();
  stream.avail_in = static_cast<uInt>(data.size());  // a block's length is 32 bits
  std::array<std::uint8_t, kInflateSlice> slice;
  for (;;) {
    stream.next_out = slice.data();
    stream.avail_out = static_cast<uInt>(slice.size());
    // Z_BUF_ERROR: the data ended before the stream did.
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) return "has damaged Z-RLE data";
    if (std::string why = rle.Read({slice.data(), slice.size() - stream.avail_out}); !why.empty()) return why;
    if (status == Z_STREAM_END) return {};
  }
}

}  // namespace

std::optional<CswRecording> ReadCswRecording(std::span<const std::uint8_t> body) {
  if (body.size() < kFixedFields) return std::nullopt;
  CswRecording recording;
  recording.pause_ms = TzxNumber(body, 4, 2);
  recording.sample_rate = TzxNumber(body, 6, 3);
  recording.compression = body[9];
  recording.pulses = TzxNumber(body, 10, 4);
  recording.data = body.subspan(kFixedFields);
  return recording;
}

std::string EachCswPulse(const CswRecording& recording, const std::function<void(std::uint32_t)>& pulse) {
  if (recording.sample_rate == 0) return "has a sample rate of 0";
  RlePulses rle(recording, pulse);
  std::string why;
  switch (recording.compression) {
    case 1:
      why = rle.Read(recording.data);
      break;
    case 2:
      why = Inflate(recording.data, rle);
      break;
    default:
      return "has a compression of type " + std::to_string(recording.compression) + ", neither RLE nor Z-RLE";
  }
  return why.empty() ? rle.End() : why;
}

}  // namespace nibblewire::spectrum48
