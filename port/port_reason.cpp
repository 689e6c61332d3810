// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/port_reason.h"

#include <cctype>
#include <cstring>

namespace nibblewire {

// Copies strerror's text and lowers only its first letter; the unsigned char cast keeps tolower's
// argument in range.
std::string ErrnoText(int error_number) {
  std::string text = std::strerror(error_number);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace nibblewire
