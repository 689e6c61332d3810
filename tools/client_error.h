// SPDX-License-Identifier: GPL-3.0-or-later
// The client's one error: an answer that did not come in time or came
// malformed, a local file that cannot be read or written, or a command line
// that makes no sense. main() prints it once, after the command's name, and
// ends with a non-zero exit code.
#pragma once
#include <stdexcept>

namespace nibblewire::client {

class ClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace nibblewire::client
