// Any file as an SNA snapshot: the reader never reaches outside the
// TransferBuffer, the delivery is the loader marked bad (44 bytes) or all five
// blocks (49,219 bytes), a second L on the same file gives the same bytes, and
// libspectrum and the reader agree on the image behind the RestartStub and on
// whether a 48K file can be loaded at all.
#include <cstddef>
#include <cstdint>

#include "snapshot/restart_stub.h"
#include "support/fuzz_check.h"
#include "support/libspectrum_image.h"
#include "support/snapshot_load.h"

using namespace nibblewire;
using namespace nibblewire::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> file(data, data + size);
  const std::optional<DeliveredImage> image = LoadSnapshotFileTwice(file, "GAME.SNA");
  if (image) {
    CheckAgainstLibspectrum(file, SnapshotKind::Sna, *image, kReturnStubLength);
  } else {
    Require(!LibspectrumImage(file, SnapshotKind::Sna), "a file libspectrum reads as a 48K SNA is loadable");
  }
  return 0;
}
