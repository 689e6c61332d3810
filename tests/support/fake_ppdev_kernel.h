// SPDX-License-Identifier: GPL-3.0-or-later
// A ppdev device played in-process for the tests of the ppdev backend and
// of the check: the kernel's answers without a parallel port.
#pragma once
// <sys/ioctl.h> first: the ppdev header builds its request numbers from it.
#include <sys/ioctl.h>

#include <linux/ppdev.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "port/ppdev_port.h"

namespace nibblewire::testing {

// A ppdev device as the kernel answers for it, with every call it was made,
// in order. An exclusive claim fails with ENXIO while another driver is
// registered on the port, as the kernel's does.
struct FakePpdevKernel {
  bool other_driver = false;
  int claim_error = 0;  // every claim fails with this when set
  std::vector<std::string> calls;
  std::set<int> open, exclusive;
  int next_descriptor = 3;

  PpdevKernel Kernel() {
    return {
        [this](const char* path, int) {
          calls.push_back(std::string("open ") + path);
          open.insert(next_descriptor);
          return next_descriptor++;
        },
        [this](int descriptor, unsigned long request, void*) {
          const std::map<unsigned long, const char*> names = {{PPEXCL, "PPEXCL"},     {PPCLAIM, "PPCLAIM"},
                                                              {PPSETMODE, "PPSETMODE"}, {PPDATADIR, "PPDATADIR"},
                                                              {PPRELEASE, "PPRELEASE"}, {PPWDATA, "PPWDATA"},
                                                              {PPRSTATUS, "PPRSTATUS"}};
          calls.push_back(std::string(names.at(request)) + " " + std::to_string(descriptor));
          if (request == PPEXCL) exclusive.insert(descriptor);
          if (request == PPCLAIM) {
            const int error = claim_error != 0 ? claim_error : other_driver && exclusive.count(descriptor) ? ENXIO : 0;
            if (error != 0) {
              errno = error;
              return -1;
            }
          }
          return 0;
        },
        [this](int descriptor) {
          calls.push_back("close " + std::to_string(descriptor));
          open.erase(descriptor);
        },
    };
  }
};

}  // namespace nibblewire::testing
