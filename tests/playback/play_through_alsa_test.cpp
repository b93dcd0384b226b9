// A play end to end with the real libraries: a FLAC file, a WAV file and two CUE tracks of one
// FLAC file play through orva.dll into a recording ALSA device, and the recording is the
// decoding of the flac tool and sox, those entries concatenated, bit for bit, then silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/asio_output.h"
#include "platform/platform.h"
#include "playback/playback_state.h"
#include "playlist/playlist.h"
#include "tests/engine_libs/orva/orva_binding.h"
#include "tests/engine_libs/orva/orva_test_kit.h"
#include "tests/playback/alsa_play.h"
#include "tests/support/alsa_test_config.h"
#include "tests/support/decoder_fixtures.h"
#include "tests/support/decoder_libraries.h"
#include "tests/support/playback_stand_in.h"

namespace nf::test {
namespace {

constexpr int kRate = 44100;

class PlayThroughAlsa : public ::testing::Test {
 protected:
  void SetUp() override {
    alsa_.AddRecorded("nf_rec", "Nightfold recorder", AlsaTestConfig::NullDevice("FL,FR"));
    alsa_.Write();
    ASSERT_NO_FATAL_FAILURE(PrepareAlsaPlay("nf_rec", kRate));
  }
  void TearDown() override {
    if (playback::PlayActive()) playback::StopPlayback(0);
    playlist::EmptyPlaylist();
    ResetPlaybackState();
  }

  void Add(const std::filesystem::path& file, const std::u16string& extension, std::int64_t frames,
           std::int64_t start_frame = -1, std::int64_t end_frame = -1) {
    playlist::PlaylistEntry entry;
    entry.FilePath = platform::FromUtf8(file.string());
    entry.Title = platform::FromUtf8(file.stem().string());
    entry.DisplayTitle = entry.Title;
    entry.Extension = extension;
    entry.SampleRate = kRate;
    entry.LengthBytes = frames * 8;
    if (start_frame >= 0) {
      entry.IsCueTrack = 1;
      entry.StartOffset = start_frame * 8;
      entry.EndOffset = end_frame * 8;
      entry.LengthBytes = entry.EndOffset - entry.StartOffset;
    }
    entry.EntryId = playlist::MakeEntryId();
    playlist::AppendEntry(entry);
  }

  AlsaTestConfig alsa_;
  TempFolder folder_;
};

// (Copied rather than inserted: GCC 12 warns falsely of an overflow in vector::insert at -O3.)
void Append(std::vector<float>& music, const std::vector<float>& reference, std::int64_t from_frame,
            std::int64_t to_frame) {
  const std::size_t at = music.size();
  const auto count = static_cast<std::size_t>((to_frame - from_frame) * 2);
  music.resize(at + count);
  std::memcpy(music.data() + at, reference.data() + from_frame * 2, count * sizeof(float));
}

TEST_F(PlayThroughAlsa, TheRecordingIsTheEntriesDecodedDataConcatenatedBitForBit) {
  const SignalFormat cd{2, 16, kRate};
  const SignalFormat studio{2, 24, kRate};
  constexpr std::int64_t kFlacFrames = 26'461, kWavFrames = 17'643, kAlbumFrames = 52'927;
  constexpr std::int64_t kCue1 = 4'411, kCue2 = 22'051;  // the album's first track skips its start

  const std::filesystem::path flac = folder_ / "one.flac";
  const std::filesystem::path wav = folder_ / "two.wav";
  const std::filesystem::path album = folder_ / "album.flac";
  ASSERT_TRUE(MakeWithFlac(SeededSignal(kFlacFrames, 2, 16, 1), cd, flac));
  ASSERT_TRUE(
      MakeWithSox(SeededSignal(kWavFrames, 2, 24, 2), studio, wav, "-e signed-integer -b 24"));
  ASSERT_TRUE(MakeWithFlac(SeededSignal(kAlbumFrames, 2, 16, 3), cd, album));
  const std::vector<float> flac_reference = FlacToolStereoFloat(flac, 2, 16);
  const std::vector<float> wav_reference = SoxStereoFloat(wav, 2);
  const std::vector<float> album_reference = FlacToolStereoFloat(album, 2, 16);
  ASSERT_EQ(flac_reference.size(), static_cast<std::size_t>(kFlacFrames * 2));
  ASSERT_EQ(wav_reference.size(), static_cast<std::size_t>(kWavFrames * 2));
  ASSERT_EQ(album_reference.size(), static_cast<std::size_t>(kAlbumFrames * 2));

  Add(flac, u"flac", kFlacFrames);
  Add(wav, u"WAV", kWavFrames);
  Add(album, u"flac", kAlbumFrames, kCue1, kCue2);
  Add(album, u"flac", kAlbumFrames, kCue2, kAlbumFrames);
  std::vector<float> music;
  Append(music, flac_reference, 0, kFlacFrames);
  Append(music, wav_reference, 0, kWavFrames);
  Append(music, album_reference, kCue1, kCue2);
  Append(music, album_reference, kCue2, kAlbumFrames);

  playback::StartPlayback();
  ASSERT_TRUE(playback::PlayActive()) << "output runs";
  ASSERT_TRUE(platform::WaitForThread(playback::AudioThreadId, 60'000)) << "the list plays out";
  playback::EndOfListCheck();  // as timer 119 would call it
  EXPECT_EQ(playback::PlayState, playback::Stopped);

  const std::vector<unsigned char> bytes = alsa_.Recording("nf_rec");
  std::vector<float> recorded(bytes.size() / sizeof(float));
  std::memcpy(recorded.data(), bytes.data(), recorded.size() * sizeof(float));
  ASSERT_GE(recorded.size(), music.size());
  EXPECT_EQ(FirstDifference({recorded.begin(), recorded.begin() + static_cast<long>(music.size())},
                            music),
            -1);
  const auto silent = std::all_of(recorded.begin() + static_cast<long>(music.size()),
                                  recorded.end(), [](float sample) {
                                    std::uint32_t bits;
                                    std::memcpy(&bits, &sample, sizeof bits);
                                    return bits == 0;
                                  });
  EXPECT_TRUE(silent) << "after the music, only silence";
}

}  // namespace
}  // namespace nf::test
