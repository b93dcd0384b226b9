// The track loader on its own: how an entry is opened (the create call its extension asks for,
// a CUE track positioned and measured by its range), how a fill joins entries and ends, and how
// a stop is seen between the slices of a large read.
#include <thread>

#include "playback/internal/playback_steps.h"
#include "tests/playback/play_fixture.h"

namespace nf::test {
namespace {

namespace loader = playback::internal;

FakeTrack Track(std::int64_t length, std::uint64_t seed) {
  FakeTrack track;
  track.length = length;
  track.seed = seed;
  return track;
}

class LoaderTest : public PlayTest {
 protected:
  // Opens as Play does: one unit of the buffer semaphore for each opening.
  void Open(std::int32_t index) {
    loader::ReleaseBufferUnit();
    loader::OpenEntry(index);
  }
  // The staging buffer's first `count` bytes against the pattern of segments, in order.
  static bool StagingHolds(const std::vector<Segment>& segments) {
    std::int64_t at = 0;
    for (const Segment& s : segments) {
      std::vector<std::uint8_t> expected(static_cast<std::size_t>(s.to - s.from));
      FillPattern(s.seed, s.from, expected.data(), s.to - s.from);
      if (std::memcmp(playing::StagingBuffer + at, expected.data(), expected.size()) != 0)
        return false;
      at += s.to - s.from;
    }
    return playback::StagingFill == at;
  }
};

TEST_F(LoaderTest, TheExtensionChoosesTheCreateCallWhateverItsCase) {
  struct Case {
    std::u16string extension;
    const char* call;
  };
  const Case cases[] = {
      {u"flac", "Orvo_FLAC_StreamCreateFile"}, {u"FLAC", "Orvo_FLAC_StreamCreateFile"},
      {u"wav", "Orvo_StreamCreateFile"},       {u"Wav", "Orvo_StreamCreateFile"},
      {u"aif", "Orvo_StreamCreateFile"},       {u"AIFF", "Orvo_StreamCreateFile"}};
  std::int32_t index = 0;
  for (const Case& c : cases) {
    AddEntry("track" + std::to_string(index), Track(800, 1), c.extension);
    Open(index++);
    EXPECT_NE(playback::CurrentStream, 0u) << platform::ToUtf8(c.extension);
    std::string last_create;
    for (const auto& call : decoder_->Calls())
      if (call.name.find("CreateFile") != std::string::npos) last_create = call.name;
    EXPECT_EQ(last_create, c.call) << platform::ToUtf8(c.extension);
    EXPECT_EQ(playback::NextEntry, index);
  }
}

TEST_F(LoaderTest, ACueTrackIsPositionedAtItsStartAndMeasuredByItsRange) {
  const auto file = MakeFile("album", Track(10000, 3));
  AddCueTrack(file, "02 Someone - Song", 1600, 4000);
  Open(0);
  const std::uint32_t stream = playback::CurrentStream;
  ASSERT_NE(stream, 0u);
  bool positioned = false, on_device_0 = false;
  for (const auto& call : decoder_->Calls()) {
    positioned |=
        call.name == "Orvo_ChannelSetPosition" && call.handle == stream && call.value == 1600;
    on_device_0 |= call.name == "Orvo_ChannelSetDevice" && call.handle == stream && call.value == 0;
  }
  EXPECT_TRUE(positioned);
  EXPECT_TRUE(on_device_0);
  EXPECT_EQ(playback::CueEnd, 4000);
  const playback::LoadedTrack heard = playback::ReadNowPlaying();
  EXPECT_EQ(heard.LengthBytes, 2400);
  EXPECT_EQ(heard.Title, u"02 Someone - Song");
  EXPECT_EQ(heard.PlayedBytes, 0);
  EXPECT_FALSE(playing::BufferSemaphore->TryAcquire()) << "the opening took its unit";

  playing::PlayState = playback::Playing;
  loader::FillStaging(kChunk);
  EXPECT_TRUE(StagingHolds({{3, 1600, 4000}})) << "exactly the range, then the data ends";
  EXPECT_EQ(playback::FeedState, 2);
  EXPECT_EQ(playback::PlayState, playback::PlayingLastOpened);
}

TEST_F(LoaderTest, AFillStopsAtItsLimitWithTheStreamOpenAndTheNextGoesOnFromThere) {
  AddEntry("a", Track(3000, 1));
  const auto album = MakeFile("album", Track(9000, 2));
  AddCueTrack(album, "cue", 1000, 2000);  // ends exactly where the first fill is full
  AddEntry("b", Track(500, 3));
  playing::PlayState = playback::Playing;
  Open(0);
  loader::ReleaseBufferUnit();  // for the openings inside the fills
  loader::ReleaseBufferUnit();
  loader::FillStaging(4000);
  EXPECT_TRUE(StagingHolds({{1, 0, 3000}, {2, 1000, 2000}}));
  EXPECT_NE(playback::CurrentStream, 0u) << "a full chunk leaves the stream open";
  EXPECT_EQ(playback::FeedState, 0);
  EXPECT_EQ(playback::NextEntry, 2);
  // The range is used up: the next fill moves on at once, without a byte of it.
  loader::FillStaging(4000);
  EXPECT_TRUE(StagingHolds({{3, 0, 500}}));
  EXPECT_EQ(playback::FeedState, 2);
  EXPECT_EQ(playback::CurrentStream, 0u);
  EXPECT_EQ(decoder_->OpenStreams(), 0u);
  // Three entries: the first was heard, two queued behind it.
  EXPECT_EQ(playing::QueuedTrackCount(), 2);
}

TEST_F(LoaderTest, AStreamThatRunsOutEarlyGivesWayToTheNextAndAFailureEndsTheData) {
  FakeTrack short_data = Track(5000, 1);
  short_data.data_end = 1200;  // the engine said 5000 bytes, the data has 1200
  AddEntry("short", short_data);
  FakeTrack broken = Track(5000, 2);
  broken.fails_at = 800;
  AddEntry("broken", broken);
  AddEntry("never", Track(100, 3));
  playing::PlayState = playback::Playing;
  Open(0);
  loader::ReleaseBufferUnit();
  loader::FillStaging(kChunk);
  EXPECT_TRUE(StagingHolds({{1, 0, 1200}}));
  EXPECT_EQ(playback::FeedState, 2);
  EXPECT_EQ(playback::NextEntry, 2) << "the broken entry was opened, the next one never";
  EXPECT_EQ(decoder_->OpenStreams(), 0u);
}

TEST_F(LoaderTest, ALargeReadGoesInSlicesAndAStopIsSeenAfterTheSliceUnderWay) {
  playing::ChunkBytes = playback::ChunkLimit;
  FakeTrack slow = Track(playback::ChunkLimit, 1);
  slow.holds_at = 6 << 20;  // inside the second slice
  slow.deaf_hold = true;
  AddEntry("slow", slow);
  playing::PlayState = playback::Playing;
  Open(0);
  std::thread audio([] { loader::FillStaging(playback::ChunkLimit); });
  ASSERT_TRUE(decoder_->WaitForHold(kLimit));
  playing::StopRequested = 1;
  decoder_->EndHolds();
  audio.join();
  std::vector<std::int64_t> reads;
  for (const auto& call : decoder_->Calls())
    if (call.name == "Orvo_ChannelGetData") reads.push_back(call.value);
  EXPECT_EQ(reads, (std::vector<std::int64_t>{4 << 20, 4 << 20})) << "no read after the stop";
  EXPECT_EQ(playback::CurrentStream, 0u);
  EXPECT_EQ(decoder_->OpenStreams(), 0u);
  EXPECT_NE(playback::FeedState, 2) << "a stop is not the end of the data";
}

TEST_F(LoaderTest, AdvanceOpensTheNextEntryAndMarksTheLastOne) {
  AddEntry("a", Track(100, 1));
  loader::ReleaseBufferUnit();
  loader::AdvanceEntry();  // stopped: the play starts at the current entry
  EXPECT_EQ(playback::PlayState, playback::Playing);
  EXPECT_EQ(playback::NextEntry, 1);
  loader::AdvanceEntry();  // nothing after it
  EXPECT_EQ(playback::PlayState, playback::PlayingLastOpened);
  AddEntry("b", Track(100, 2));  // appended while playing: it is opened next
  loader::ReleaseBufferUnit();
  loader::AdvanceEntry();
  EXPECT_EQ(playback::NextEntry, 2);
  EXPECT_EQ(playback::ReadNowPlaying().Title, u"a");
  EXPECT_EQ(playing::QueuedTrackCount(), 1);
}

TEST_F(LoaderTest, AnEmptyListOrACurrentIndexPastTheEndOpensNothing) {
  loader::AdvanceEntry();
  EXPECT_EQ(playback::PlayState, playback::Stopped);
  AddEntry("a", Track(100, 1));
  loader::OpenEntry(1);
  EXPECT_EQ(playback::CurrentStream, 0u);
  EXPECT_EQ(playback::NextEntry, 0);
  EXPECT_EQ(decoder_->Count("create"), 0u);
}

}  // namespace
}  // namespace nf::test
