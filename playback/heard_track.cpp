// heard_track.cpp — the fixed slots of the entries a play opened, and the callback's clock of
// the one being heard. The protocol is written in playback/internal/heard_track.h.
#include "playback/internal/heard_track.h"

namespace nf::playback {
namespace internal {

std::atomic<std::uint64_t> HeardClock{0};
std::atomic<std::int64_t> OpenedTracks{0};

namespace {

struct TrackSlot {
  std::int64_t LengthBytes = 0;
  std::u16string Title;
  playlist::EntryIdType EntryId = 0;
};
TrackSlot TrackSlots[TrackSlotCount];

std::int32_t HeardPosition = 0;  // main thread only

TrackSlot& SlotOf(std::int64_t entry) {
  return TrackSlots[entry % TrackSlotCount];
}

std::int64_t HeardEntry(std::uint64_t clock) {
  return static_cast<std::int64_t>(clock >> HeardEntryShift);
}
std::int64_t PlayedBytes(std::uint64_t clock) {
  return static_cast<std::int64_t>(clock & HeardPlayedMask);
}

}  // namespace

void PublishOpenedTrack(std::int64_t length_bytes, const std::u16string& title,
                        playlist::EntryIdType entry_id) {
  const std::int64_t entry = OpenedTracks.load(std::memory_order_relaxed);  // the loader's own
  TrackSlot& slot = SlotOf(entry);
  slot.LengthBytes = length_bytes;
  slot.Title = title;
  slot.EntryId = entry_id;
  OpenedTracks.store(entry + 1, std::memory_order_release);
}

void ClockHeardTrack(std::int64_t asked, bool counted) {
  const std::uint64_t clock = HeardClock.load(std::memory_order_relaxed);  // the callback's own
  std::int64_t entry = HeardEntry(clock);
  std::int64_t played = PlayedBytes(clock) + (counted ? asked : 0);
  const std::int64_t opened = OpenedTracks.load(std::memory_order_acquire);
  if (entry + 1 < opened) {
    const std::int64_t length = SlotOf(entry).LengthBytes;
    if (played >= length) {  // this entry's bytes are all out: the next one is heard
      played -= length;
      ++entry;
    }
  }
  HeardClock.store(PackHeardClock(entry, played), std::memory_order_release);
}

void EmptyHeardTracks() {
  OpenedTracks.store(0, std::memory_order_release);
  HeardClock.store(0, std::memory_order_release);
  HeardPosition = 0;
}

void DropQueuedTracks() {
  const std::int64_t heard = HeardEntry(HeardClock.load(std::memory_order_acquire));
  if (OpenedTracks.load(std::memory_order_acquire) > heard + 1)
    OpenedTracks.store(heard + 1, std::memory_order_release);
}

std::int64_t QueuedTrackCount() {
  const std::int64_t heard = HeardEntry(HeardClock.load(std::memory_order_acquire));
  const std::int64_t opened = OpenedTracks.load(std::memory_order_acquire);
  return opened > heard + 1 ? opened - heard - 1 : 0;
}

}  // namespace internal

LoadedTrack ReadNowPlaying() {
  using namespace internal;
  const std::uint64_t clock = HeardClock.load(std::memory_order_acquire);
  const std::int64_t entry = HeardEntry(clock);
  LoadedTrack heard;
  heard.Position = HeardPosition;
  if (entry >= OpenedTracks.load(std::memory_order_acquire)) return heard;  // nothing opened
  const TrackSlot& slot = SlotOf(entry);
  heard.LengthBytes = slot.LengthBytes;
  heard.Title = slot.Title;
  heard.EntryId = slot.EntryId;
  heard.PlayedBytes = PlayedBytes(clock);
  return heard;
}

void SetNowPlayingPosition(std::int32_t position) {
  internal::HeardPosition = position;
}

}  // namespace nf::playback
