// Whole plays with the synthetic decoder and a device that calls back from its own thread: the
// bytes handed out are exactly the entries' data, joined without a gap, the heard entry changes
// at the exact byte, and the list's end, starvation and every failure end the play cleanly.
#include "tests/playback/play_fixture.h"

#include <algorithm>

namespace nf::test {
namespace {

// A track of `length` bytes with its own pattern.
FakeTrack Track(std::int64_t length, std::uint64_t seed) {
  FakeTrack track;
  track.length = length;
  track.seed = seed;
  return track;
}

TEST_F(PlayTest, TheBytesHandedOutAreTheEntriesJoinedAcrossChunksEntriesAndCueRanges) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> requests;
  };
  // Requests that divide a chunk, that do not, that are smaller than a frame's worth of an
  // entry, and one whose count is not even whole frames.
  const Case cases[] = {
      {"steady", {4096}}, {"mixed", {4104, 8, 65536, 1000, 24, 3000}}, {"odd", {12, 4100}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    playlist::EmptyPlaylist();
    playlist::FixListSampleRate(44100);
    output_->requests = c.requests;
    // Entries longer than a chunk, one ending exactly on a chunk's end, some shorter than a
    // request, and a file cut into CUE tracks that follow each other and skip its start.
    const std::string tag = c.name;
    const auto album = MakeFile("album-" + tag, Track(5 * kChunk + 808, 7));
    AddEntry("long-" + tag, Track(3 * kChunk + 4000, 1));
    AddEntry("tiny-" + tag, Track(96, 2));
    AddEntry("exact-" + tag, Track(kChunk - 4096, 3));  // the list's fourth chunk ends with it
    AddEntry("wav-" + tag, Track(8, 4), u"WAV");
    AddCueTrack(album, "cue 1", 800, 2 * kChunk + 8);
    AddCueTrack(album, "cue 2", 2 * kChunk + 8, 2 * kChunk + 16);
    AddCueTrack(album, "cue 3", 2 * kChunk + 16, 5 * kChunk + 808);
    listener_.Expect({{1, 0, 3 * kChunk + 4000},
                      {2, 0, 96},
                      {3, 0, kChunk - 4096},
                      {4, 0, 8},
                      {7, 800, 2 * kChunk + 8},
                      {7, 2 * kChunk + 8, 2 * kChunk + 16},
                      {7, 2 * kChunk + 16, 5 * kChunk + 808}});

    playback::StartPlayback();
    ASSERT_EQ(playback::PlayState, playback::Playing);
    PlayToTheEnd();
    EXPECT_EQ(listener_.Delivered(), listener_.expected_bytes());
    EXPECT_EQ(listener_.wrong(), 0) << "first at byte " << listener_.first_wrong();
    EXPECT_EQ(listener_.extra(), 0);
    EXPECT_EQ(listener_.bad_counts(), 0);
    EXPECT_EQ(listener_.clock_errors(), 0);
    EXPECT_LE(listener_.most_entries_moved(), 1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(decoder_->OpenStreams(), 0u);
  }
}

// Every opening of an entry costs a fixed pause, so a whole chunk of short entries behind the
// first two seconds would take longer to decode than they play: each fill decodes at most twice
// the one before it, up to a whole chunk.
TEST_F(PlayTest, AShortFirstChunkStartsThePlayAndTheFillsDoubleUpToWholeChunks) {
  playing::ChunkBytes = playback::ChunkLimit;
  device_runs_ = false;
  constexpr std::int64_t kSecond = 44100 * 8;
  std::vector<std::int64_t> chunks;  // 2 s, 4 s, ... 128 s, a whole chunk (231.3 s), the rest
  for (std::int64_t fill = 2 * kSecond; fill < playback::ChunkLimit; fill *= 2)
    chunks.push_back(fill);
  chunks.push_back(playback::ChunkLimit);
  chunks.push_back(4096);
  std::int64_t length = 0;
  for (const std::int64_t chunk : chunks) length += chunk;
  AddEntry("long", Track(length, 9));
  listener_.Expect({{9, 0, length}});
  output_->requests = {65536};
  // On the callback's thread: the size of each chunk, read as the callback moves on to it.
  std::vector<std::int64_t> played;
  std::int64_t reading = 0;
  output_->heard = [&](const std::uint8_t* data, std::int32_t asked, std::int32_t returned) {
    listener_.Hear(data, asked, returned);
    const std::int64_t now = playing::ReadBuffer.load();
    if (now == reading) return;
    reading = now;
    played.push_back(now == playback::ReadingB ? playing::FillB.load() : playing::FillA.load());
  };
  playback::StartPlayback();
  EXPECT_EQ(playback::FillB, 2 * kSecond) << "two seconds of music before output starts";
  EXPECT_EQ(playback::PlayLit, 1);
  for (const auto& call : decoder_->Calls())
    if (call.name == "Orvo_ChannelGetData") {
      EXPECT_LE(call.value, 4 << 20) << "reads in slices";
    }
  PlayToTheEnd();
  EXPECT_EQ(played, chunks);
  EXPECT_EQ(listener_.Delivered(), length);
  EXPECT_EQ(listener_.wrong(), 0) << "first at byte " << listener_.first_wrong();
  EXPECT_EQ(listener_.clock_errors(), 0);
}

TEST_F(PlayTest, AListShorterThanAChunkIsOneFillOneStarvationAndTheEndRequest) {
  AddEntry("a", Track(20000, 1));
  AddEntry("b", Track(16008, 2));
  listener_.Expect({{1, 0, 20000}, {2, 0, 16008}});
  device_runs_ = false;
  playback::StartPlayback();
  EXPECT_EQ(playback::FeedState, 2) << "all data decoded by the first fill";
  EXPECT_EQ(playback::FillB, 36008);
  EXPECT_EQ(playback::PlayState, playback::PlayingLastOpened);
  device_runs_ = true;
  ASSERT_TRUE(AudioThreadEnds());
  EXPECT_TRUE(platform::WindowTimerRunning(playback::TimerWindow, playback::EndOfListTimer));
  EXPECT_EQ(playback::Starved, 1);
  EXPECT_EQ(playback::FillA, 0) << "the second play buffer was never filled";
  playback::EndOfListCheck();
  StopFakeOutput();
  EXPECT_EQ(listener_.Delivered(), 36008);
  EXPECT_EQ(listener_.wrong(), 0);
  // The call that ran dry handed out what was left, and fewer bytes than asked.
  EXPECT_GE(listener_.short_calls(), 1);
  EXPECT_EQ(playback::PlayState, playback::Stopped);
  EXPECT_EQ(playback::PlayLit, 0);
  EXPECT_TRUE(playback::ReadNowPlaying().Title.empty());
  EXPECT_FALSE(platform::WindowTimerRunning(playback::TimerWindow, playback::EndOfListTimer));
  EXPECT_FALSE(platform::WindowTimerRunning(playback::TimerWindow, playback::NowPlayingTimer));
}

TEST_F(PlayTest, ThePlaySetsUpTheChosenPairAtTheListRateAndStartsAtFullLevel) {
  device_index = 3;
  output_channel = 2;
  AddEntry("a", Track(3 * kChunk, 1));
  device_runs_ = false;
  platform::TakeVirtualSleeps();
  playback::StartPlayback();
  std::vector<std::string> names;
  for (const auto& call : OutputCalls(*output_)) {
    if (call.name == "Orva_ASIO_Init") {
      EXPECT_EQ(call.channel, 3) << "the chosen device";
    }
    if (call.name == "Orva_ASIO_Init") {
      EXPECT_EQ(call.value, 1) << "flags 1: to play";
    }
    if (call.name == "Orva_ASIO_CheckRate" || call.name == "Orva_ASIO_SetRate") {
      EXPECT_EQ(call.value, 44100.0);
    }
    if (call.name == "Orva_ASIO_ChannelEnable") {
      EXPECT_EQ(call.channel, 2);
    }
    if (call.name == "Orva_ASIO_ChannelJoin") {
      EXPECT_EQ(call.channel, 3);
    }
    if (call.name == "Orva_ASIO_ChannelJoin") {
      EXPECT_EQ(call.value, 2);
    }
    if (call.name == "Orva_ASIO_ChannelSetFormat") {
      EXPECT_EQ(call.value, 19);
    }
    if (call.name != "Orva_ASIO_ChannelSetVolume" && call.name != "Orva_ASIO_IsStarted")
      names.push_back(call.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Orva_ASIO_Free", "Orva_ASIO_Init",
                                             "Orva_ASIO_CheckRate", "Orva_ASIO_SetRate",
                                             "Orva_ASIO_ChannelEnable", "Orva_ASIO_ChannelJoin",
                                             "Orva_ASIO_ChannelSetFormat", "Orva_ASIO_Start"}));
  // Silent while the device is set up, at full level from the first sample on.
  EXPECT_EQ(LevelsSet(*output_), (std::vector<float>{0.0f, 1.0f, 1.0f}));
  EXPECT_EQ(window_log.rates, std::vector<std::u16string>{u"44.1"});
  EXPECT_EQ(window_log.play_button, std::vector<int>{1});
  EXPECT_EQ(window_log.starts, 1);
  EXPECT_TRUE(platform::WindowTimerRunning(playback::TimerWindow, playback::NowPlayingTimer));
  // The pauses of a start: the open's 200, 100s while the first chunk comes, the rate's 200 and
  // 20 before the level; the audio thread's 60s come between.
  std::vector<std::uint32_t> main_sleeps;
  for (std::uint32_t ms : Sleeps())
    if (ms != 60) main_sleeps.push_back(ms);
  ASSERT_GE(main_sleeps.size(), 3u);
  EXPECT_EQ(main_sleeps.front(), 200u);
  EXPECT_EQ(main_sleeps[main_sleeps.size() - 2], 200u);
  EXPECT_EQ(main_sleeps.back(), 20u);
  for (std::size_t i = 1; i + 2 < main_sleeps.size(); ++i) {
    EXPECT_EQ(main_sleeps[i], 100u);
  }
}

TEST_F(PlayTest, StopDuringADecodeEndsTheThreadAtOnceAndLeavesTheBuffersZero) {
  FakeTrack track = Track(6 * kChunk, 1);
  track.holds_at = 3 * kChunk + 1000;  // the third fill decodes for ever unless stopped
  AddEntry("a", track);
  AddEntry("b", Track(kChunk, 2));
  playback::StartPlayback();
  ASSERT_TRUE(decoder_->WaitForHold(kLimit));
  const std::uint32_t thread = playback::AudioThreadId;
  platform::TakeVirtualSleeps();
  playback::StopCommand();
  EXPECT_FALSE(platform::ThreadRunning(thread));
  EXPECT_EQ(playing::LingeringThread, 0u);
  // No grace pause: the thread ended within the wait.
  for (std::uint32_t ms : platform::TakeVirtualSleeps()) {
    EXPECT_NE(ms, 100u);
  }
  EXPECT_EQ(decoder_->Count("Orvo_ChannelStop"), decoder_->Count("Orvo_StreamFree") + 1)
      << "the stop's own, and one before each free";
  EXPECT_EQ(decoder_->OpenStreams(), 0u);
  EXPECT_EQ(playback::PlayState, playback::Stopped);
  EXPECT_EQ(playback::CurrentStream, 0u);
  EXPECT_EQ(playback::FeedState, 0);
  EXPECT_EQ(playback::Paused, 0);
  EXPECT_EQ(window_log.playing_rows, 1);
  EXPECT_TRUE(BuffersZero(3 * kChunk));
  EXPECT_FALSE(platform::WindowTimerRunning(playback::TimerWindow, playback::NowPlayingTimer));
}

TEST_F(PlayTest, KeepOneLeavesTheHeardEntryAndTheBuffers) {
  AddEntry("a", Track(3 * kChunk, 1));
  device_runs_ = false;
  playback::StartPlayback();
  playback::StopPlayback(1);
  EXPECT_EQ(playback::ReadNowPlaying().Title, u"a");
  EXPECT_EQ(playback::NextEntry, 1);
  EXPECT_FALSE(BuffersZero(8));
}

TEST_F(PlayTest, NextOnTheLastEntryStopsAndDoesNotRestart) {
  AddEntry("a", Track(kChunk, 1));
  AddEntry("b", Track(3 * kChunk, 2));
  playlist::SetCurrentIndex(1);
  playback::StartPlayback();
  ASSERT_TRUE(WaitForCallbacks(*output_, 3, kLimit));
  EXPECT_TRUE(playback::NextInput());
  EXPECT_EQ(playback::PlayState, playback::Stopped);
  EXPECT_EQ(playlist::CurrentIndex, 1);
  EXPECT_EQ(OutputCallsNamed("Orva_ASIO_Start"), 1u);
  EXPECT_FALSE(playback::NextInput()) << "Next while stopped does nothing";
}

TEST_F(PlayTest, NextPlaysFromTheFollowingEntryAfterTheStopFade) {
  AddEntry("a", Track(3 * kChunk, 1));
  AddEntry("b", Track(kChunk, 2));
  playback::StartPlayback();
  ASSERT_TRUE(WaitForCallbacks(*output_, 3, kLimit));
  const std::int64_t before = output_->callbacks.load();
  playback::NextCommand();
  EXPECT_EQ(playlist::CurrentIndex, 1);
  EXPECT_TRUE(playback::PlayActive());
  EXPECT_EQ(playback::ReadNowPlaying().Title, u"b");
  EXPECT_EQ(OutputCallsNamed("Orva_ASIO_Start"), 2u);
  // The old play faded out to -74 dB; the new one starts at full level without a fade-in.
  const std::vector<float> levels = LevelsSet(*output_);
  EXPECT_EQ(levels.back(), 1.0f);
  EXPECT_NE(std::find(levels.begin(), levels.end(), 0.0002f), levels.end());
  EXPECT_GE(output_->callbacks.load(), before);
}

TEST_F(PlayTest, PauseThenStopFadesOnASilentChannelAndEndsStoppedAndUnpaused) {
  AddEntry("a", Track(4 * kChunk, 1));
  playback::StartPlayback();
  ASSERT_TRUE(WaitForCallbacks(*output_, 2, kLimit));
  playback::SpaceInput();  // pauses
  EXPECT_EQ(playback::Paused, 1);
  EXPECT_EQ(window_log.pause_button, std::vector<int>{1});
  const std::int64_t paused_at = output_->callbacks.load();
  EXPECT_EQ(OutputCallsNamed("Orva_ASIO_ChannelPause"), 1u);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(output_->callbacks.load(), paused_at) << "no callbacks while paused";
  const std::size_t levels_before_stop = LevelsSet(*output_).size();
  playback::StopCommand();
  EXPECT_EQ(LevelsSet(*output_).size(), levels_before_stop + 32) << "the whole stop ramp";
  EXPECT_EQ(output_->callbacks.load(), paused_at);
  EXPECT_EQ(playback::Paused, 0);
  EXPECT_EQ(playback::PlayState, playback::Stopped);
  playback::StopCommand();  // stopped: only unpauses
  EXPECT_EQ(playback::Paused, 0);
}

TEST_F(PlayTest, SpaceTogglesStoppedPlayingPausedPlaying) {
  AddEntry("a", Track(4 * kChunk, 1));
  playback::SpaceInput();
  EXPECT_EQ(playback::PlayState, playback::Playing);
  playback::SpaceInput();
  EXPECT_EQ(playback::Paused, 1);
  const std::size_t levels = LevelsSet(*output_).size();
  playback::SpaceInput();
  EXPECT_EQ(playback::Paused, 0);
  EXPECT_EQ(LevelsSet(*output_).size(), levels + 21) << "the resume ramp";
  EXPECT_EQ(LevelsSet(*output_).back(), 1.0f);
  EXPECT_EQ(OutputCallsNamed("Orva_ASIO_ChannelReset"), 1u);
  const std::int64_t resumed_at = output_->callbacks.load();
  EXPECT_TRUE(WaitForCallbacks(*output_, resumed_at + 2, kLimit)) << "callbacks come again";
  playback::PlayInput();  // already playing: nothing
  EXPECT_EQ(OutputCallsNamed("Orva_ASIO_Start"), 1u);
  playback::PauseButtonInput();
  EXPECT_EQ(playback::Paused, 1);
}

struct RefusedStart {
  const char* name;
  std::int32_t init_code;
  std::vector<double> rates;
  std::u16string message;
};

TEST_F(PlayTest, ADeviceThatRefusesGivesOneMessageAndEndsStoppedWithTheThreadEnded) {
  const RefusedStart cases[] = {{"rate", 0, {48000.0}, u"Illegal sample rate"},
                                {"driver", 3, {}, u"Can't find a free/valid driver"}};
  for (const RefusedStart& c : cases) {
    SCOPED_TRACE(c.name);
    output_->init_code = c.init_code;
    output_->rates = c.rates;
    window_log = {};
    playlist::EmptyPlaylist();
    playlist::FixListSampleRate(44100);
    AddEntry(std::string("a-") + c.name, Track(3 * kChunk, 1));
    const std::size_t frees_before = decoder_->Count("Orvo_StreamFree");
    platform::TakeVirtualSleeps();
    playback::StartPlayback();
    EXPECT_EQ(Messages(), std::vector<std::u16string>{c.message});
    EXPECT_EQ(playback::PlayState, playback::Stopped);
    EXPECT_EQ(playback::AudioThreadId, 0u);
    EXPECT_EQ(playing::LingeringThread, 0u);
    EXPECT_EQ(playback::CurrentStream, 0u);
    EXPECT_EQ(playback::PlayRate, 0);
    EXPECT_EQ(playback::FeedState, 0);
    EXPECT_EQ(playback::CopiedBytes, 0);
    EXPECT_EQ(playback::NextEntry, 0);
    // Lit once the first chunk was in, then reset.
    EXPECT_EQ(window_log.play_button, (std::vector<int>{1, 0}));
    EXPECT_EQ(window_log.pause_button, std::vector<int>{0});
    EXPECT_EQ(Sleeps().back(), 800u);
    EXPECT_EQ(decoder_->OpenStreams(), 0u);
    // The stream was freed once, by the stop, after the thread had ended: no free of a freed
    // handle, which the engine would refuse.
    EXPECT_EQ(decoder_->Count("Orvo_StreamFree"), frees_before + 1);
    for (const auto& call : decoder_->Calls())
      if (call.name == "Orvo_StreamFree") {
        EXPECT_EQ(call.result, 1) << call.handle;
      }
    EXPECT_TRUE(BuffersZero(2 * kChunk));
  }
  // A device that takes the rate plays the list at once.
  output_->init_code = 0;
  output_->rates.clear();
  listener_.Expect({{1, 0, 3 * kChunk}});
  playback::StartPlayback();
  EXPECT_TRUE(playback::PlayActive());
  PlayToTheEnd();
  EXPECT_EQ(listener_.Delivered(), 3 * kChunk);
}

TEST_F(PlayTest, AnUnreadableFirstFileStartsNothingAndSaysNothing) {
  const auto entry = AddEntry("gone", Track(kChunk, 1));
  std::filesystem::remove(platform::ToUtf8(entry.FilePath));
  platform::TakeVirtualSleeps();
  playback::StartPlayback();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(decoder_->Count("create"), 0u) << "the engine is not even asked";
  EXPECT_EQ(OutputCallsNamed("Orva_ASIO_Init"), 0u);
  EXPECT_EQ(playback::AudioThreadId, 0u);
  EXPECT_EQ(playback::PlayState, playback::Stopped);
  EXPECT_EQ(playback::NextEntry, 0);
  EXPECT_TRUE(playback::ReadNowPlaying().Title.empty());
  EXPECT_EQ(Sleeps(), std::vector<std::uint32_t>{800});
  EXPECT_EQ(window_log.play_button, std::vector<int>{0});
}

TEST_F(PlayTest, AFileTheEngineRefusesIsTriedSevenTimesThenOneMessage) {
  FakeTrack refused = Track(kChunk, 1);
  refused.refusals = -1;
  refused.refusal_code = 41;
  AddEntry("refused", refused);
  platform::TakeVirtualSleeps();
  playback::StartPlayback();
  EXPECT_EQ(decoder_->Count("create"), 7u);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Unsupported file format"});
  EXPECT_EQ(Sleeps(), (std::vector<std::uint32_t>{120, 120, 120, 120, 120, 120, 800}));
  EXPECT_EQ(playback::PlayState, playback::Stopped);
  EXPECT_EQ(OutputCallsNamed("Orva_ASIO_Init"), 0u);
}

TEST_F(PlayTest, AFileRefusedTwiceOpensAtTheThirdTry) {
  FakeTrack shy = Track(kChunk, 1);
  shy.refusals = 2;
  AddEntry("shy", shy);
  listener_.Expect({{1, 0, kChunk}});
  playback::StartPlayback();
  EXPECT_EQ(decoder_->Count("create"), 3u);
  EXPECT_TRUE(Messages().empty());
  PlayToTheEnd();
  EXPECT_EQ(listener_.Delivered(), kChunk);
}

TEST_F(PlayTest, AFirstEntryWithoutDataEndsAsAFailedStartOrGivesWayToTheNext) {
  AddEntry("empty", Track(0, 1));
  platform::TakeVirtualSleeps();
  playback::StartPlayback();
  EXPECT_EQ(playback::PlayState, playback::Stopped);
  EXPECT_EQ(playback::AudioThreadId, 0u);
  EXPECT_EQ(playing::LingeringThread, 0u);
  EXPECT_EQ(OutputCallsNamed("Orva_ASIO_Init"), 0u);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Sleeps().back(), 800u);

  AddEntry("music", Track(kChunk + 8, 2));
  listener_.Expect({{1, 0, 0}, {2, 0, kChunk + 8}});
  playback::StartPlayback();
  EXPECT_TRUE(playback::PlayActive());
  PlayToTheEnd();
  EXPECT_EQ(listener_.Delivered(), kChunk + 8);
  EXPECT_EQ(listener_.wrong(), 0);
  EXPECT_EQ(listener_.clock_errors(), 0);
}

TEST_F(PlayTest, AFileDeletedInTheMiddleOfTheListEndsThePlayAfterTheDecodedAudio) {
  device_runs_ = false;
  AddEntry("first", Track(4 * kChunk + 8, 1));
  const auto gone = AddEntry("second", Track(kChunk, 2));
  AddEntry("third", Track(kChunk, 3));
  listener_.Expect({{1, 0, 4 * kChunk + 8}});
  playback::StartPlayback();
  std::filesystem::remove(platform::ToUtf8(gone.FilePath));
  PlayToTheEnd();
  EXPECT_EQ(listener_.Delivered(), 4 * kChunk + 8);
  EXPECT_EQ(listener_.wrong(), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(playback::PlayState, playback::Stopped);
}

TEST_F(PlayTest, AFileRefusedInTheMiddleIsTriedSevenTimesOnTheAudioThreadThenOneMessage) {
  AddEntry("first", Track(2 * kChunk, 1));
  FakeTrack refused = Track(kChunk, 2);
  refused.refusals = -1;
  refused.refusal_code = 44;
  AddEntry("second", refused);
  listener_.Expect({{1, 0, 2 * kChunk}});
  playback::StartPlayback();
  PlayToTheEnd();
  EXPECT_EQ(decoder_->Count("create"), 1u + 7u);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Codec is not available/supported"});
  EXPECT_EQ(listener_.Delivered(), 2 * kChunk);
}

TEST_F(PlayTest, AFailedReadEndsTheDataWhereItFailed) {
  FakeTrack broken = Track(3 * kChunk, 1);
  broken.fails_at = kChunk + kChunk / 2;
  AddEntry("broken", broken);
  AddEntry("never", Track(kChunk, 2));
  // The slice that reaches the failure is lost with it; what was decoded before plays.
  listener_.Expect({{1, 0, kChunk}});
  playback::StartPlayback();
  PlayToTheEnd();
  EXPECT_EQ(listener_.Delivered(), kChunk);
  EXPECT_EQ(listener_.wrong(), 0);
}

// A device that fails while it plays calls back no more: nothing runs dry and the list never
// ends by itself. The display's next look ends the play with the library's reason for the
// stopped output, or with the failed driver's words when it gives none, without the pause of a
// starved play; and the program plays again.
TEST_F(PlayTest, AnOutputThatStopsByItselfEndsThePlayWithTheLibrarysReason) {
  struct Case {
    std::int32_t stopped_code;
    std::u16string message;
  };
  for (const auto& [stopped_code, message] :
       {Case{3, u"Can't find a free/valid driver"}, Case{0, u"Can't find a free/valid driver"},
        Case{40, u"Connection timedout"}}) {
    SCOPED_TRACE(stopped_code);
    playlist::EmptyPlaylist();
    playlist::FixListSampleRate(44100);
    AddEntry("a", Track(8 * kChunk, 1));
    output_ = &BindFakeOutput();
    output_->heard = [this](const std::uint8_t* data, std::int32_t asked, std::int32_t returned) {
      listener_.Hear(data, asked, returned);
    };
    output_->stopped_code = stopped_code;
    device_runs_ = true;
    playback::StartPlayback();
    ASSERT_EQ(playback::PlayState, playback::Playing);
    ASSERT_TRUE(WaitForCallbacks(*output_, 4, kLimit));
    EXPECT_FALSE(playback::EndPlayWithFailedOutput()) << "the output runs";
    EXPECT_EQ(playback::PlayState, playback::Playing);

    StopFakeOutput();  // gone: no callback comes any more, and the output reports itself stopped
    window_log = {};
    platform::TakeVirtualSleeps();
    EXPECT_TRUE(playback::EndPlayWithFailedOutput());
    EXPECT_EQ(Messages(), std::vector<std::u16string>{message});
    EXPECT_EQ(playback::PlayState, playback::Stopped);
    EXPECT_EQ(playback::NextEntry, 0);
    EXPECT_EQ(playback::AudioThreadId, 0u);
    EXPECT_EQ(playing::LingeringThread, 0u);
    EXPECT_EQ(playback::PlayLit, 0);
    EXPECT_EQ(playback::Starved, 0);
    EXPECT_TRUE(playback::ReadNowPlaying().Title.empty());
    EXPECT_EQ(window_log.playing_rows, 1) << "the row loses its progress colouring";
    EXPECT_EQ(window_log.play_button, std::vector<int>{0});
    const std::vector<std::uint32_t> sleeps = Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 3000u), 0) << "no pause of a starved play";
    EXPECT_FALSE(platform::WindowTimerRunning(playback::TimerWindow, playback::NowPlayingTimer));
    EXPECT_EQ(decoder_->OpenStreams(), 0u);
    EXPECT_FALSE(playback::EndPlayWithFailedOutput()) << "nothing plays any more";
  }
  // The next play runs as any other.
  listener_.Expect({{1, 0, 8 * kChunk}});
  playback::StartPlayback();
  ASSERT_TRUE(playback::PlayActive());
  PlayToTheEnd();
  EXPECT_EQ(listener_.Delivered(), 8 * kChunk);
  EXPECT_EQ(listener_.wrong(), 0);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(PlayTest, AnAudioThreadThatOutlivesTheWaitsIsNeverKilledAndNoPlayStartsUntilItEnds) {
  FakeTrack stuck = Track(6 * kChunk, 1);
  stuck.holds_at = 3 * kChunk;
  stuck.deaf_hold = true;  // a read that does not return when the stream is stopped
  AddEntry("stuck", stuck);
  playback::StartPlayback();
  ASSERT_TRUE(decoder_->WaitForHold(kLimit));
  const std::uint32_t thread = playback::AudioThreadId;
  platform::TakeVirtualSleeps();
  playback::StopCommand();
  EXPECT_TRUE(platform::ThreadRunning(thread)) << "never killed";
  EXPECT_EQ(playing::LingeringThread, thread);
  EXPECT_EQ(playback::PlayState, playback::Stopped);
  EXPECT_EQ(decoder_->Count("Orvo_Free"), 1u) << "the decoder is not freed under the thread";
  EXPECT_FALSE(output_->started);

  playback::StartPlayback();
  EXPECT_EQ(platform::TakeMessageBoxes().size(), 1u) << "Play says why it does nothing";
  EXPECT_EQ(OutputCallsNamed("Orva_ASIO_Start"), 1u);
  EXPECT_EQ(playback::PlayState, playback::Stopped);

  // The read returns at last: the thread ends, and the next play starts, on zeroed buffers.
  decoder_->EndHolds();
  ASSERT_TRUE(platform::WaitForThread(thread, 20000));
  EXPECT_FALSE(BuffersZero(8)) << "nothing was zeroed under the thread";
  AddEntry("again", Track(kChunk, 5));
  playlist::SetCurrentIndex(1);
  device_runs_ = false;
  playback::StartPlayback();
  EXPECT_TRUE(playback::PlayActive());
  EXPECT_EQ(playing::LingeringThread, 0u);
  EXPECT_EQ(playback::FillB, kChunk);
  EXPECT_EQ(playing::PlayBufferA[0], 0) << "zeroed once the thread had ended";
}

}  // namespace
}  // namespace nf::test

namespace nf::test {
namespace {

TEST_F(PlayTest, AStopDropsTheInputWaitingButKeepsARequestToClose) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close);
    platform::SimulateLeftButtonDown(playback::TimerWindow, 10, 10);
    if (close)
      platform::SimulateWindowChange(playback::TimerWindow, platform::EventKind::CloseRequest);
    platform::SimulateLeftButtonDown(playback::TimerWindow, 20, 20);
    playback::StopPlayback(0);
    const std::optional<platform::Event> left = platform::WaitEvent(0);
    EXPECT_EQ(left.has_value(), close);
    if (left) {
      EXPECT_EQ(left->kind, platform::EventKind::CloseRequest);
    }
    while (platform::WaitEvent(0)) {
    }
  }
}

}  // namespace
}  // namespace nf::test
