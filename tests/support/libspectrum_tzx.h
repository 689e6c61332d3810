// SPDX-License-Identifier: GPL-3.0-or-later
// TZX fixtures through libspectrum: tapes assembled block by block with its
// writer (with the timings of the ROM's loader wherever a block has any),
// and the data that its reader finds in the blocks that carry ROM-format
// data, flag first and checksum last, as a TAP block holds them.
#pragma once
#include <libspectrum.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/tap_builder.h"

namespace nibblewire::testing {

class LibspectrumTzx {
 public:
  LibspectrumTzx();
  ~LibspectrumTzx();
  LibspectrumTzx(const LibspectrumTzx&) = delete;
  LibspectrumTzx& operator=(const LibspectrumTzx&) = delete;

  // A block of the given type. Data blocks (ROM, TURBO, PURE_DATA) and raw
  // data and custom blocks carry data; the text blocks (GROUP_START,
  // COMMENT, MESSAGE, CUSTOM's description) carry text; the rest get fixed
  // small contents of their own.
  LibspectrumTzx& Add(libspectrum_tape_type type, const Bytes& data = {}, const std::string& text = "text");
  // The whole file as libspectrum's writer gives it.
  Bytes Write();

 private:
  libspectrum_tape* tape_;
};

// The data of each ROM, turbo and pure data block, in order, as libspectrum
// reads the file (a TZX, or a TAP, whose blocks all read as ROM blocks);
// fails the test when it cannot read it.
std::vector<Bytes> LibspectrumDataBlocks(const Bytes& image, libspectrum_id_t format = LIBSPECTRUM_ID_TAPE_TZX);

}  // namespace nibblewire::testing
