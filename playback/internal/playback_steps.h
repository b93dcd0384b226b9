// playback_steps.h — the routines the playback modules call on each other: the track loader's,
// the buffers', and the audio thread's marker.
#pragma once

#include <atomic>
#include <cstdint>

namespace nf::playback::internal {

// --- Track loader (track_loader.cpp) ---------------------------------------------------------

// Opens the entry at `index` for decoding; leaves CurrentStream non-zero on success.
void OpenEntry(std::int32_t index);
// Opens the first entry of a play, or the next one.
void AdvanceEntry();
// Decodes the next chunk, at most `limit` bytes, into the staging buffer (audio thread only).
// On return a stream is still open and StagingFill is `limit`, or FeedState is 2, or a stop was
// asked for.
void FillStaging(std::int64_t limit);
// Stops and frees the stream being read, then waits 200 ms.
void ReleaseStream();
// A large request is read in slices of this size, with a look at StopRequested between them, so
// that a stop never waits for a whole chunk to decode.
inline constexpr std::int32_t ReadSliceBytes = 4 << 20;

// The audio thread marks itself when it starts: an opening there shows its message but has no
// window events to drop, and gives up when a stop is asked for.
void MarkAudioThread();

// --- Buffers (play_buffers.cpp) ----------------------------------------------------------------

bool PlayBuffersReady();
// Copies `count` bytes (whole 8-byte frames from 8-byte-aligned addresses, as every caller
// passes them); nothing for a count of 0 or less.
void BlockCopy(void* to, const void* from, std::int64_t count);
// Notes that a buffer is about to hold data up to `end` bytes from its start.
void NoteWritten(std::atomic<std::int64_t>& mark, std::int64_t end);
// Leaves the three buffers reading as zeros: what was written is handed back to the system.
// Only while neither the audio thread nor the callback runs.
void ZeroPlayBuffers();

}  // namespace nf::playback::internal
