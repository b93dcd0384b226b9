// playback_stand_in.cpp — puts the playback state back as start-up leaves it.
#include "tests/support/playback_stand_in.h"

namespace nf::test {

void ResetPlaybackState() {
  playback::ResetPlayback();
  for (auto* counter :
       {&playing::CueEnd, &playing::StagingFill, &playing::FeedState, &playing::StopRequested,
        &playing::ReadBuffer, &playing::FillA, &playing::ReadA, &playing::FillB, &playing::ReadB,
        &playing::BufferSwitched, &playing::Starved, &playing::CopiedBytes, &playing::PlayRate,
        &playing::ChunksCopied})
    counter->store(0);
  playing::FillTarget = 1;
  playing::CurrentStream = 0;
  playing::AudioThreadId = 0;
  playing::PlayState = playback::Stopped;
  playing::NextEntry = 0;
  playing::Paused = 0;
  playing::PlayLit = 0;
  playing::ChunkBytes = playback::ChunkLimit;
  playing::FirstChunkBytes = playback::ChunkLimit;
  playing::LingeringThread = 0;
  playing::ZeroingOwed = false;
  playing::OutputStartedForPlay = false;
  playback::InstallWindowCalls({});
}

void HearTrack(const playback::LoadedTrack& track) {
  playing::EmptyHeardTracks();
  playing::PublishOpenedTrack(track.LengthBytes, track.Title, track.EntryId);
  SetHeardPlayedBytes(track.PlayedBytes);
  playback::SetNowPlayingPosition(track.Position);
}

void SetHeardPlayedBytes(std::int64_t played) {
  const std::uint64_t clock = playing::HeardClock.load();
  playing::HeardClock =
      playing::PackHeardClock(static_cast<std::int64_t>(clock >> playing::HeardEntryShift), played);
}

}  // namespace nf::test
