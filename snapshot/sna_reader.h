// L on an SNA snapshot: a 27-byte register header and then the 48K of RAM
// from address 16384. The reader loads the file into the TransferBuffer,
// moves the RAM up into the MemoryImage, writes the RestartStub from the
// header and hands the buffer to DeliverSnapshot.
//
//   offset  0 I       1 HL'   3 DE'   5 BC'   7 F'   8 A'
//           9 HL     11 DE   13 BC   15 IY   17 IX
//          19 IFF2 in bit 2  20 R    21 F    22 A    23 SP
//          25 interrupt mode 26 border           27.. RAM 0x4000..0xFFFF
#pragma once
#include <cstdint>

#include "snapshot/memory_image.h"
#include "snapshot/restart_stub.h"
#include "snapshot/snapshot_delivery.h"

namespace nibblewire {

struct ServerState;

inline constexpr std::int32_t kSnaHeaderLength = 27;
inline constexpr std::int32_t kSnaFileSize = kSnaHeaderLength + kImageLength;  // 49179
// The two sizes of 128K SNA files, whose program counter is in the file
// rather than on the stack.
inline constexpr std::int32_t kSna128FileSize = 131103;
inline constexpr std::int32_t kSna128LongFileSize = 147487;

// Whether a file of this size gives a whole 48K image: at least 49179 bytes
// (only the first 49179 are used), and not of a 128K size.
bool SnaLoadable(std::int32_t file_size);

// The registers of the header at TransferBuffer indices 0 to 26, Resume
// Return: the program counter lies on the snapshot's stack.
SnapshotRegisters SnaRegisters(ConstTransferSpan buffer);

// Builds the MemoryImage with its stub from an SNA file loaded at index 0,
// count bytes of it, of file_size bytes in all; says whether the image may
// go out. Reads no byte at or above the count.
Loadable BuildSnaImage(TransferSpan buffer, std::int32_t count, std::int32_t file_size);

// Loads the CurrentTape and builds its image. Sends nothing.
Loadable LoadSnaImage(ServerState& state);

// L on an SNA file: LoadSnaImage, then DeliverSnapshot. A file that is not
// loadable gets the loader only, and no byte of its image is sent.
void ReadSnaSnapshot(ServerState& state);

}  // namespace nibblewire
