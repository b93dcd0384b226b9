// playback_variables.h — the playback state's own storage, written only by the playback
// modules. Others read it through the const names of playback/playback_state.h; the comments
// there say which thread writes what.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "playback/playback_state.h"

namespace nf::playback::internal {

// The three buffers, taken once by AllocatePlayBuffers and kept until the process ends.
extern std::uint8_t* StagingBuffer;
extern std::uint8_t* PlayBufferA;
extern std::uint8_t* PlayBufferB;
// How far from its start each buffer may hold anything but zeros: raised by the audio thread
// before it writes (the decoder into staging, the copy into a play buffer), lowered to 0 by Stop
// once the pages are handed back. Read by Stop after the thread has ended.
extern std::atomic<std::int64_t> StagingWritten;
extern std::atomic<std::int64_t> WrittenA;
extern std::atomic<std::int64_t> WrittenB;

extern std::atomic<std::uint32_t> CurrentStream;
extern std::atomic<std::int64_t> CueEnd;
extern std::atomic<std::int64_t> StagingFill;
extern std::atomic<std::uint8_t> PlayState;
extern std::atomic<std::int32_t> NextEntry;
extern std::atomic<std::int64_t> FeedState;
extern std::atomic<std::int64_t> StopRequested;

// The most a fill decodes (ChunkLimit; tests lower it to cross many chunks with little data), and
// the most a play's first fill decodes (set by Play from the list's rate). Written by M before
// the audio thread starts, read by T.
extern std::atomic<std::int64_t> ChunkBytes;
extern std::atomic<std::int64_t> FirstChunkBytes;

extern std::atomic<std::int64_t> ReadBuffer;
extern std::atomic<std::int64_t> FillTarget;
extern std::atomic<std::int64_t> FillA;
extern std::atomic<std::int64_t> ReadA;
extern std::atomic<std::int64_t> FillB;
extern std::atomic<std::int64_t> ReadB;
extern std::atomic<std::int64_t> BufferSwitched;
extern std::atomic<std::int64_t> Starved;
extern std::atomic<std::int64_t> CopiedBytes;
extern std::atomic<std::int64_t> PlayRate;
extern std::atomic<std::uint32_t> AudioThreadId;
// Chunks the audio thread has copied in this play (T; M resets it before the thread starts).
// Play's wait for the first chunk ends on it as well, so that a first chunk of no data ends
// the start instead of holding it for ever.
extern std::atomic<std::int64_t> ChunksCopied;

// Released by every callback and by Play; taken once by each opening of an entry.
extern std::optional<platform::Semaphore> BufferSemaphore;
// Units released and not yet taken (C, M, T): the semaphore's count, kept below its maximum.
extern std::atomic<std::int64_t> BufferUnits;

extern std::atomic<std::uint8_t> Paused;
extern std::atomic<std::uint8_t> PlayLit;

extern float OutputGain;

// Main thread only. An audio thread that outlived Stop's waits: no play starts until it has
// ended; then the stream it may have left open is freed and, if owed, the buffers are zeroed.
extern std::uint32_t LingeringThread;
extern bool ZeroingOwed;
// Main thread only: the play's output was started and has not been stopped by the program since.
// Output that is not running while this holds stopped by itself: the device failed.
extern bool OutputStartedForPlay;

extern WindowCalls Window;

// One unit of the buffer semaphore: released by the callback and by Play, taken by an opening.
// Safe from the callback: no lock, no allocation.
void ReleaseBufferUnit();
void TakeBufferUnit();

}  // namespace nf::playback::internal
