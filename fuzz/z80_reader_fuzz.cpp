// Any file as a Z80 snapshot: the reader never reaches outside the
// TransferBuffer, the delivery is the loader marked bad (44 bytes) or all five
// blocks (49,219 bytes), a second L on the same file gives the same bytes, and
// an image that goes out equals what libspectrum reads from the file behind
// the RestartStub.
#include <cstddef>
#include <cstdint>

#include "snapshot/restart_stub.h"
#include "support/libspectrum_image.h"
#include "support/snapshot_load.h"

using namespace nibblewire;
using namespace nibblewire::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> file(data, data + size);
  const std::optional<DeliveredImage> image = LoadSnapshotFileTwice(file, "GAME.Z80");
  if (image) CheckAgainstLibspectrum(file, SnapshotKind::Z80, *image, kJumpStubLength);
  return 0;
}
