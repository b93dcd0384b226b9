// output_handoff.cpp — the audio thread, which decodes a chunk at a time and copies it into the
// play buffer the callback is not reading, and the output callback, which copies out of the
// play buffers and keeps the clock of the entry being heard.
//
// The hand-off, with no lock (all counters atomic; release stores, acquire loads):
//  - The thread writes a play buffer only while the callback reads the other one, and makes it
//    fresh only once the data is in place: data, then its fill count, then its read count 0.
//  - The callback changes ReadBuffer only after it has set the read count of the buffer it
//    moves to.
//  - A used-up buffer has its fill count lowered to its read count, never its read count
//    raised, so that it cannot look fresh.
//  - ReadBuffer is 6 before the thread starts (Play), so its first wait never mistakes the
//    buffer the callback will start on.
#include <algorithm>

#include "engine/asio_output.h"
#include "platform/platform.h"
#include "playback/internal/heard_track.h"
#include "playback/internal/playback_steps.h"
#include "playback/internal/playback_variables.h"

namespace nf::playback {
namespace internal {
namespace {

constexpr std::uint32_t DecodeSpacingMs = 60;
constexpr std::uint32_t PollMs = 1;

// One play buffer as the hand-off sees it.
struct PlayBuffer {
  std::uint8_t* data;
  std::atomic<std::int64_t>& fill;
  std::atomic<std::int64_t>& read;
  std::atomic<std::int64_t>& written;
  std::int64_t reading_state;  // ReadBuffer's value while the callback reads this buffer
};

PlayBuffer BufferA() {
  return {PlayBufferA, FillA, ReadA, WrittenA, ReadingA};
}
PlayBuffer BufferB() {
  return {PlayBufferB, FillB, ReadB, WrittenB, ReadingB};
}

bool Fresh(const PlayBuffer& buffer) {
  return buffer.read.load(std::memory_order_acquire) == 0 &&
         buffer.fill.load(std::memory_order_acquire) > 0;
}

bool UsedUp(const PlayBuffer& buffer) {
  return buffer.fill.load(std::memory_order_acquire) <= buffer.read.load(std::memory_order_acquire);
}

bool StopAsked() {
  return StopRequested.load(std::memory_order_acquire) != 0;
}

// Starts on `other` from its first byte: up to `room` bytes of it go to `out`.
std::int64_t SwitchTo(PlayBuffer& other, std::uint8_t* out, std::int64_t room) {
  const std::int64_t taken = std::min(room, other.fill.load(std::memory_order_acquire));
  BlockCopy(out, other.data, taken);
  other.read.store(taken, std::memory_order_release);
  ReadBuffer.store(other.reading_state, std::memory_order_release);
  BufferSwitched.store(1, std::memory_order_release);
  return taken;
}

// --- Audio thread ------------------------------------------------------------------------------

struct FeedProgress {
  int fills = 0;             // counted up to 2
  std::int64_t awaited = 0;  // ReadBuffer while the callback still reads the other buffer
  std::int64_t limit = 0;    // the most the next fill decodes
};

// A play's fills grow from its short first chunk to whole chunks, each at most twice the one
// before: every opening of an entry costs a fixed pause, so a chunk of many short entries takes
// longer to decode than its music lasts, and a whole chunk behind two seconds of music would run
// the output dry. Twice the music is decoded while the fill before it plays.
std::int64_t NextFillLimit(std::int64_t limit) {
  const std::int64_t chunk = ChunkBytes.load(std::memory_order_acquire);
  return limit >= chunk / 2 ? chunk : 2 * limit;
}

bool FillCondition(const FeedProgress& progress) {
  return PlayRate.load(std::memory_order_acquire) > 0 &&
         FeedState.load(std::memory_order_acquire) == 1 &&
         CurrentStream.load(std::memory_order_acquire) != 0 &&
         (progress.fills < 2 || ReadBuffer.load(std::memory_order_acquire) != progress.awaited);
}

// Decodes one chunk and copies it into the target buffer; false when a stop ended it.
bool Fill(FeedProgress& progress) {
  if (BufferSwitched.load(std::memory_order_acquire) == 1) {
    platform::SleepMs(DecodeSpacingMs);
    BufferSwitched.store(0, std::memory_order_release);
  }
  if (progress.fills >= 1)
    FillTarget.store(FillTarget.load(std::memory_order_acquire) == 1 ? 2 : 1,
                     std::memory_order_release);
  progress.limit = progress.fills == 0 ? FirstChunkBytes.load(std::memory_order_acquire)
                                       : NextFillLimit(progress.limit);
  if (progress.fills < 2) ++progress.fills;

  FillStaging(progress.limit);
  if (StopAsked()) return false;
  platform::SleepMs(DecodeSpacingMs);

  PlayBuffer target = FillTarget.load(std::memory_order_acquire) == 1 ? BufferB() : BufferA();
  const std::int64_t bytes = StagingFill.load(std::memory_order_relaxed);
  NoteWritten(target.written, bytes);
  BlockCopy(target.data, StagingBuffer, bytes);
  target.fill.store(bytes, std::memory_order_release);
  target.read.store(0, std::memory_order_release);
  CopiedBytes.store(bytes, std::memory_order_release);
  ChunksCopied.fetch_add(1, std::memory_order_acq_rel);
  progress.awaited = target.reading_state == ReadingB ? ReadingA : ReadingB;
  return true;
}

enum class AfterWait { Fill, Drain, End };

AfterWait WaitForSwitch(const FeedProgress& progress) {
  for (;;) {
    if (StopAsked()) return AfterWait::End;
    const std::int64_t feed = FeedState.load(std::memory_order_acquire);
    if (ReadBuffer.load(std::memory_order_acquire) != progress.awaited && feed == 1)
      return AfterWait::Fill;
    if (feed >= 2) return AfterWait::Drain;
    platform::PollPauseMs(PollMs);
  }
}

// All data is decoded: once the output has played both buffers out (or ran dry), asks the main
// thread to end the play.
void Drain() {
  for (;;) {
    if (StopAsked()) return;
    const bool done =
        (UsedUp(BufferA()) && UsedUp(BufferB())) || Starved.load(std::memory_order_acquire) != 0;
    if (done && engine::asio_output.Orva_ASIO_IsStarted() != 0) {
      platform::AddWindowTimer(TimerWindow, EndOfListTimer, TransportTimerMs);
      return;
    }
    platform::PollPauseMs(PollMs);
  }
}

void RunAudioThread() {
  MarkAudioThread();
  Starved.store(0, std::memory_order_release);
  FeedProgress progress;
  bool check = true;  // look at the fill condition before waiting
  for (;;) {
    if (!check || !FillCondition(progress)) {
      const AfterWait next = WaitForSwitch(progress);
      if (next == AfterWait::End) return;
      if (next == AfterWait::Drain) return Drain();
    }
    if (!Fill(progress)) return;
    // The second fill follows the first at once; after that, each waits for a switch.
    check = progress.fills == 1;
  }
}

// --- Output callback ---------------------------------------------------------------------------

std::int32_t DeliverOutput(void* buffer, std::int32_t length) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::int64_t asked = out != nullptr && length > 0 ? length : 0;
  const bool on_b = ReadBuffer.load(std::memory_order_acquire) == ReadingB;
  PlayBuffer current = on_b ? BufferB() : BufferA();
  PlayBuffer other = on_b ? BufferA() : BufferB();

  const std::int64_t fill = current.fill.load(std::memory_order_acquire);
  const std::int64_t read = current.read.load(std::memory_order_acquire);
  const std::int64_t remaining = fill - read;
  std::int64_t delivered = 0;
  if (asked < remaining) {
    BlockCopy(out, current.data + read, asked);
    current.read.store(read + asked, std::memory_order_release);
    delivered = asked;
  } else if (remaining > 0) {
    BlockCopy(out, current.data + read, remaining);
    current.fill.store(read, std::memory_order_release);  // used up; its read count stays
    delivered = remaining;
    if (Fresh(other))
      delivered += SwitchTo(other, out + remaining, asked - remaining);
    else
      Starved.store(1, std::memory_order_release);
  } else if (fill == read && fill > 0 && Fresh(other)) {
    delivered = SwitchTo(other, out, asked);
  } else {
    Starved.store(1, std::memory_order_release);
  }

  ClockHeardTrack(asked, Starved.load(std::memory_order_acquire) == 0);
  ReleaseBufferUnit();
  return static_cast<std::int32_t>(delivered);
}

}  // namespace
}  // namespace internal

void AudioThread() {
  internal::RunAudioThread();
}

std::int32_t AsioProc(std::int32_t, std::int32_t, void* buffer, std::int32_t length, void*) {
  return internal::DeliverOutput(buffer, length);
}

}  // namespace nf::playback
