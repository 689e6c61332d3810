// SPDX-License-Identifier: GPL-3.0-or-later
// Copies into memory of libspectrum's own: a tape block given one owns it
// and frees it with the block, so it must come from libspectrum's allocator.
#pragma once

#include <libspectrum.h>

#include <algorithm>
#include <cstddef>
#include <ranges>
#include <string_view>

namespace nibblewire::spectrum48 {

// An empty range still gets one element, so the block holds a pointer of
// its own to free.
template <std::ranges::input_range Range>
auto* LibspectrumCopy(const Range& values) {
  using Value = std::ranges::range_value_t<Range>;
  Value* copy = libspectrum_new(Value, std::max<std::size_t>(std::ranges::size(values), 1));
  std::ranges::copy(values, copy);
  return copy;
}

inline char* LibspectrumText(std::string_view text) {
  char* copy = libspectrum_new(char, text.size() + 1);
  std::ranges::copy(text, copy);
  copy[text.size()] = '\0';
  return copy;
}

}  // namespace nibblewire::spectrum48
