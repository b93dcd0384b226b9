// heard_track.h — how "the entry being heard" (NowPlaying) and the entries opened after it
// (LoadedTracks) pass from the loader through the output callback to the display, without a
// lock, a shared text or an allocation in the callback.
//
// The protocol, for one play (from StartPlayback to the end of StopPlayback):
//  1. The loader opens the play's entries one after the other and numbers them n = 0, 1, 2, ...
//     It fills the record of entry n (length, title, id) into slot n % TrackSlotCount, and only
//     then publishes OpenedTracks := n + 1 with a release store. A play opens each list entry at
//     most once and the list holds at most MaxPlaylistEntries, fewer than the slots: no slot is
//     written twice in a play, so a published slot never changes while that play runs.
//  2. The callback alone writes HeardClock: the number of the entry being heard and the bytes of
//     it handed out, in one 64-bit word, so that no reader ever sees the one without the other.
//     It moves from entry k to k + 1 only after an acquire load of OpenedTracks shows k + 1 is
//     published, at most one entry a call, and publishes with one release store a call.
//     NowPlaying is entry k; LoadedTracks are the entries k + 1 .. OpenedTracks - 1.
//  3. The main thread loads HeardClock (acquire) and OpenedTracks (acquire), and copies the
//     record of the slot it is told; the titles it draws are its own copies. HeardPosition, the
//     place the display numbered, is the main thread's alone.
//  4. Emptying (a new play; Stop) happens on the main thread while neither the callback nor the
//     audio thread runs: before the thread is started, or after output has stopped and the
//     thread has ended. A new play's first entry is written by the main thread itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "playback/playback_state.h"

namespace nf::playback::internal {

inline constexpr std::int64_t TrackSlotCount = 128;
static_assert(TrackSlotCount > playlist::MaxPlaylistEntries,
              "a play must never reuse a slot that may still be heard");

// The callback's word: entry number in the top 8 bits, its played bytes in the lower 56 (a
// track of 2^56 bytes would last over a century at the highest rate).
inline constexpr int HeardEntryShift = 56;
inline constexpr std::uint64_t HeardPlayedMask = (std::uint64_t{1} << HeardEntryShift) - 1;
constexpr std::uint64_t PackHeardClock(std::int64_t entry, std::int64_t played) {
  return static_cast<std::uint64_t>(entry) << HeardEntryShift |
         (static_cast<std::uint64_t>(played) & HeardPlayedMask);
}
extern std::atomic<std::uint64_t> HeardClock;   // written by the callback (and while emptying)
extern std::atomic<std::int64_t> OpenedTracks;  // written by the loader (and while emptying)

// Loader: publishes the record of an entry just opened, behind the ones already published.
void PublishOpenedTrack(std::int64_t length_bytes, const std::u16string& title,
                        playlist::EntryIdType entry_id);
// Callback: counts `asked` bytes of the entry being heard (unless the call starved) and moves to
// the next published entry once this one's bytes are all out, carrying the excess over.
void ClockHeardTrack(std::int64_t asked, bool counted);
// Main thread, nothing else running: NowPlaying and LoadedTracks empty ...
void EmptyHeardTracks();
// ... or only LoadedTracks, the entry being heard kept.
void DropQueuedTracks();
// Entries opened behind the one being heard.
std::int64_t QueuedTrackCount();

}  // namespace nf::playback::internal
