// SPDX-License-Identifier: GPL-3.0-or-later
// The wording of why a port backend cannot be used, shared by the backends so
// that the one line a person reads is uniform: "permission denied".
#pragma once
#include <string>

namespace nibblewire {

// strerror's text for the number, starting in lower case, to follow a colon.
std::string ErrnoText(int error_number);

}  // namespace nibblewire
