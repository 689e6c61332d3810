// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/libspectrum_tzx.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "machine/libspectrum_memory.h"

namespace nibblewire::testing {
namespace {

using spectrum48::LibspectrumText;

// An array of the block's element type, in libspectrum's memory.
template <typename T>
T* ArrayOf(std::initializer_list<T> values) {
  // The block that is given this array frees it along with itself, so it must not come from new or
  // the stack.
  return spectrum48::LibspectrumCopy(values);
}

// The block gets its own copy of the bytes and owns it; the length is set separately and must
// match that copy.
void SetData(libspectrum_tape_block* block, const Bytes& data) {
  libspectrum_tape_block_set_data_length(block, data.size());
  libspectrum_tape_block_set_data(block, spectrum48::LibspectrumCopy(data));
}

// The ROM loader's timings, in T-states.
constexpr libspectrum_dword kPilot = 2168, kSync1 = 667, kSync2 = 735, kBit0 = 855, kBit1 = 1710;

}  // namespace

LibspectrumTzx::LibspectrumTzx() : tape_(libspectrum_tape_alloc()) { libspectrum_init(); }

// Frees the appended blocks too, with the arrays and texts they hold.
LibspectrumTzx::~LibspectrumTzx() { libspectrum_tape_free(tape_); }

// Builds one block of the given type from fixed sample values. Only the types that carry bytes use
// data, and only group start, comment, message and archive info use text; the others ignore both.
// Returning the object lets calls be chained in tape order.
LibspectrumTzx& LibspectrumTzx::Add(libspectrum_tape_type type, const Bytes& data, const std::string& text) {
  libspectrum_tape_block* block = libspectrum_tape_block_alloc(type);
  switch (type) {
    case LIBSPECTRUM_TAPE_BLOCK_ROM:
      // A ROM block has no pulse lengths to set, since its type implies the standard ones; the
      // pause is in milliseconds.
      libspectrum_tape_block_set_pause(block, 1000);
      SetData(block, data);
      break;
    case LIBSPECTRUM_TAPE_BLOCK_TURBO:
      // A turbo block is a pure data block with its own pilot and sync in front, so this case sets
      // those and falls through for the rest.
      libspectrum_tape_block_set_pilot_length(block, kPilot);
      libspectrum_tape_block_set_sync1_length(block, kSync1);
      libspectrum_tape_block_set_sync2_length(block, kSync2);
      libspectrum_tape_block_set_pilot_pulses(block, 3223);
      [[fallthrough]];
    case LIBSPECTRUM_TAPE_BLOCK_PURE_DATA:
      // Integer division: 855 / 2 gives 427 and 1710 / 2 gives 855 T-states.
      libspectrum_tape_block_set_bit0_length(block, kBit0 / 2);  // a loader twice as fast
      libspectrum_tape_block_set_bit1_length(block, kBit1 / 2);
      libspectrum_tape_block_set_bits_in_last_byte(block, 8);
      libspectrum_tape_block_set_pause(block, 500);
      SetData(block, data);
      break;
    case LIBSPECTRUM_TAPE_BLOCK_RAW_DATA:
      // Each bit is one sample of 79 T-states, about 44,300 samples a second at 3.5 MHz.
      libspectrum_tape_block_set_bit_length(block, 79);
      libspectrum_tape_block_set_pause(block, 0);
      libspectrum_tape_block_set_bits_in_last_byte(block, 8);
      SetData(block, data);
      break;
    case LIBSPECTRUM_TAPE_BLOCK_PURE_TONE:
      libspectrum_tape_block_set_pulse_length(block, kPilot);
      // 800 pulses of 2168 T-states last about half a second at 3.5 MHz.
      libspectrum_tape_block_set_count(block, 800);
      break;
    case LIBSPECTRUM_TAPE_BLOCK_PULSES:
      // The count is the length of the array set next, and the two must change together; the same
      // holds for the counts in the cases below that set arrays.
      libspectrum_tape_block_set_count(block, 3);
      libspectrum_tape_block_set_pulse_lengths(block, ArrayOf<libspectrum_dword>({kSync1, kSync2, kSync1}));
      break;
    case LIBSPECTRUM_TAPE_BLOCK_PAUSE:
      libspectrum_tape_block_set_pause(block, 2000);
      break;
    case LIBSPECTRUM_TAPE_BLOCK_JUMP:
      // Relative to this block, so 1 goes on to the very next one.
      libspectrum_tape_block_set_offset(block, 1);
      break;
    case LIBSPECTRUM_TAPE_BLOCK_LOOP_START:
      libspectrum_tape_block_set_count(block, 2);
      break;
    case LIBSPECTRUM_TAPE_BLOCK_SELECT:
      libspectrum_tape_block_set_count(block, 2);
      // Offsets and texts pair up by index: 1 goes with "Game", 2 with "Trainer".
      libspectrum_tape_block_set_offsets(block, ArrayOf<int>({1, 2}));
      libspectrum_tape_block_set_texts(block, ArrayOf<char*>({LibspectrumText("Game"), LibspectrumText("Trainer")}));
      break;
    case LIBSPECTRUM_TAPE_BLOCK_SET_SIGNAL_LEVEL:
      libspectrum_tape_block_set_level(block, 1);
      break;
    case LIBSPECTRUM_TAPE_BLOCK_GROUP_START:
    case LIBSPECTRUM_TAPE_BLOCK_COMMENT:
      libspectrum_tape_block_set_text(block, LibspectrumText(text));
      break;
    case LIBSPECTRUM_TAPE_BLOCK_MESSAGE:
      libspectrum_tape_block_set_pause(block, 3);
      libspectrum_tape_block_set_text(block, LibspectrumText(text));
      break;
    case LIBSPECTRUM_TAPE_BLOCK_ARCHIVE_INFO:
      libspectrum_tape_block_set_count(block, 3);
      // Each id labels the text at the same index, so the caller's text goes under 0xFF.
      libspectrum_tape_block_set_ids(block, ArrayOf<int>({0x00, 0x01, 0xFF}));
      libspectrum_tape_block_set_texts(
          block, ArrayOf<char*>({LibspectrumText("Full title"), LibspectrumText("Publisher"), LibspectrumText(text)}));
      break;
    case LIBSPECTRUM_TAPE_BLOCK_HARDWARE:
      libspectrum_tape_block_set_count(block, 2);
      // Three parallel arrays: the first entry is type 0x00, id 0x01, value 0x00, the second type
      // 0x03, id 0x00, value 0x03.
      libspectrum_tape_block_set_types(block, ArrayOf<int>({0x00, 0x03}));
      libspectrum_tape_block_set_ids(block, ArrayOf<int>({0x01, 0x00}));
      libspectrum_tape_block_set_values(block, ArrayOf<int>({0x00, 0x03}));
      break;
    case LIBSPECTRUM_TAPE_BLOCK_CUSTOM:
      // The identification is a field of fixed width in TZX, hence the padding blanks.
      libspectrum_tape_block_set_text(block, LibspectrumText("POKEs           "));
      SetData(block, data);
      break;
    default:  // group and loop ends, stop if 48K: no contents
      break;
  }
  // From here the tape owns the block, and the destructor frees it with the tape.
  libspectrum_tape_append_block(tape_, block);
  return *this;
}

// The null pointer and zero length make libspectrum allocate the buffer, which is copied and then
// released with its own free function. A write error is recorded as a test failure without leaving
// the function.
Bytes LibspectrumTzx::Write() {
  libspectrum_byte* out = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(libspectrum_tape_write(&out, &length, tape_, LIBSPECTRUM_ID_TAPE_TZX), LIBSPECTRUM_ERROR_NONE);
  Bytes tzx(out, out + length);
  libspectrum_free(out);
  return tzx;
}

// Collects the contents of the ROM, turbo and pure data blocks in tape order. Other blocks are
// passed over, even those that hold bytes, such as raw data. An image that cannot be read adds a
// test failure and gives an empty list.
std::vector<Bytes> LibspectrumDataBlocks(const Bytes& image, libspectrum_id_t format) {
  libspectrum_init();
  libspectrum_tape* tape = libspectrum_tape_alloc();
  std::vector<Bytes> blocks;
  if (libspectrum_tape_read(tape, image.data(), image.size(), format, nullptr) ==
      LIBSPECTRUM_ERROR_NONE) {
    libspectrum_tape_iterator it;
    for (libspectrum_tape_block* b = libspectrum_tape_iterator_init(&it, tape); b != nullptr;
         b = libspectrum_tape_iterator_next(&it)) {
      const libspectrum_tape_type type = libspectrum_tape_block_type(b);
      if (type != LIBSPECTRUM_TAPE_BLOCK_ROM && type != LIBSPECTRUM_TAPE_BLOCK_TURBO &&
          type != LIBSPECTRUM_TAPE_BLOCK_PURE_DATA)
        continue;
      const libspectrum_byte* data = libspectrum_tape_block_data(b);
      // Copied, because data points into the block and goes away when the tape is freed below.
      blocks.emplace_back(data, data + libspectrum_tape_block_data_length(b));
    }
  } else {
    ADD_FAILURE() << "libspectrum cannot read the tape";
  }
  libspectrum_tape_free(tape);
  return blocks;
}

}  // namespace nibblewire::testing
