// play_buffers.cpp — the staging buffer and the two play buffers: taken once as zero pages,
// copied into in whole frames, and handed back to the system at a stop, so that an idle player
// holds little memory. Only the first ChunkLimit bytes of each ever hold audio, and only what
// was written is zeroed.
#include <algorithm>
#include <cstring>

#include "platform/log.h"
#include "playback/internal/playback_steps.h"
#include "playback/internal/playback_variables.h"

namespace nf::playback {
namespace internal {

bool PlayBuffersReady() {
  return StagingBuffer != nullptr && PlayBufferA != nullptr && PlayBufferB != nullptr;
}

void BlockCopy(void* to, const void* from, std::int64_t count) {
  if (count <= 0) return;
  std::memcpy(to, from, static_cast<std::size_t>(count));
}

void NoteWritten(std::atomic<std::int64_t>& mark, std::int64_t end) {
  std::int64_t seen = mark.load(std::memory_order_relaxed);
  while (end > seen && !mark.compare_exchange_weak(seen, end, std::memory_order_acq_rel)) {
  }
}

void ZeroPlayBuffers() {
  struct Buffer {
    std::uint8_t* start;
    std::atomic<std::int64_t>& written;
  };
  for (const Buffer& buffer : {Buffer{StagingBuffer, StagingWritten}, Buffer{PlayBufferA, WrittenA},
                               Buffer{PlayBufferB, WrittenB}}) {
    const std::int64_t written = buffer.written.exchange(0, std::memory_order_acq_rel);
    if (buffer.start != nullptr && written > 0)
      platform::ZeroAndReturnPages(buffer.start,
                                   static_cast<std::size_t>(std::min(written, PlayBufferBytes)));
  }
}

}  // namespace internal

bool AllocatePlayBuffers() {
  using namespace internal;
  if (PlayBuffersReady()) return true;
  for (std::uint8_t** buffer : {&StagingBuffer, &PlayBufferA, &PlayBufferB}) {
    if (*buffer == nullptr) *buffer = platform::ReserveZeroPages(PlayBufferBytes);
    if (*buffer != nullptr) continue;
    for (std::uint8_t** taken : {&StagingBuffer, &PlayBufferA, &PlayBufferB}) {
      platform::ReleaseZeroPages(*taken, PlayBufferBytes);
      *taken = nullptr;
    }
    platform::LogFailure("playback", "the playback buffers could not be allocated");
    platform::ShowMessageBox(u"System",
                             u"Not enough memory for the playback buffers (3 x 553,528,320 bytes).",
                             platform::MessageIconError);
    return false;
  }
  return true;
}

}  // namespace nf::playback
