// Soak: a full list of 96 entries at 384 kHz — FLAC, WAV and AIFF files of 16 and 24 bits,
// stereo and mono, and the tracks of two CUE sheets — dropped on the window, taken in by the
// drop route, and played from start to end through a recording ALSA device. Every byte
// arrives, in order, exactly once: the recording is the flac tool's and sox's decoding of the
// entries, cut at the sheets' times, concatenated, bit for bit, then silence.
//
// The quick soak runs in the test command: short entries, the program's pauses on the virtual
// clock (the music plays in real time), and chunks of an eightieth of the real size, so that
// its nine seconds of music cross some thirty chunk boundaries, inside entries and between them.
// The long soak (NF_LONG_TESTS=1) plays longer entries, about a minute and a half of music, with
// every pause taking its real time and the real chunk size: its fills grow from two seconds to
// whole chunks of 81.6 MB, each decoded while the one before plays. A list of short entries
// also plays in real time in the test command.
#include <gtest/gtest.h>

#include <fstream>

#include "playback/playback_state.h"
#include "playlist/playlist.h"
#include "tests/engine_libs/orva/orva_binding.h"
#include "tests/playback/real_play.h"
#include "tests/support/decoder_fixtures.h"

namespace nf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 384000;

struct SoakPlan {
  std::int64_t shortest_frames;  // of a file
  std::int64_t longest_frames;
  int shortest_track;  // of a sheet's track, in 75ths of a second
  int longest_track;
  bool real_time;
  std::int64_t chunk_bytes;
};

// A little generator that gives the same lengths on every machine.
class Lengths {
 public:
  explicit Lengths(std::uint64_t seed) : state_(seed) {}
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return low + static_cast<std::int64_t>((state_ >> 33) % static_cast<std::uint64_t>(high - low));
  }

 private:
  std::uint64_t state_;
};

// One sheet over one file: its tracks start at `first_start` (75ths of a second) and follow
// each other; the last runs to the end of the file, which is a little longer than a whole
// number of 75ths.
struct Sheet {
  fs::path path;
  std::vector<ExpectedEntry> tracks;
};

Sheet MakeSheet(const fs::path& folder, const std::string& name, FileKind kind, int tracks,
                int first_start, const SoakPlan& plan, Lengths& lengths, std::uint64_t seed) {
  std::vector<std::int64_t> starts{first_start};
  for (int t = 1; t < tracks; ++t)
    starts.push_back(starts.back() + lengths.Between(plan.shortest_track, plan.longest_track));
  const std::int64_t last = lengths.Between(plan.shortest_track, plan.longest_track);
  const std::int64_t frames = (starts.back() + last) * (kRate / 75) + 1234;
  Sheet sheet;
  sheet.path = folder / (name + ".cue");
  const MusicFile audio = MakeMusicFile(folder / name, kind, frames, kRate, seed);
  std::ofstream cue(sheet.path);
  cue << "REM COMMENT \"made for the soak\"\nPERFORMER \"Night Band\"\nTITLE \"" << name
      << "\"\nFILE \"" << audio.path.filename().string() << "\" WAVE\n";
  for (int t = 0; t < tracks; ++t) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", t + 1);
    cue << "  TRACK " << number << " AUDIO\n    TITLE \"Part " << t + 1
        << "\"\n    PERFORMER \"Night Band\"\n    INDEX 01 " << CueTime(starts[t]) << "\n";
    // The track runs from its time to the next one's, or to the end of the file.
    auto frame_at = [](std::int64_t t75) {
      return CueFrames(static_cast<int>(t75 / 75 / 60), static_cast<int>(t75 / 75 % 60),
                       static_cast<int>(t75 % 75), kRate);
    };
    const auto at = static_cast<std::size_t>(t);
    sheet.tracks.push_back(
        {audio, frame_at(starts[at]), t + 1 < tracks ? frame_at(starts[at + 1]) : frames});
  }
  return sheet;
}

class Soak : public RealPlay {
 protected:
  // Makes 78 files and two sheets of 12 and 6 tracks, and the drop that names them: files,
  // the first sheet, files, the second sheet, files.
  void MakeList(const SoakPlan& plan) {
    Lengths lengths(20261213);
    constexpr FileKind kinds[] = {FileKind::Flac16,    FileKind::Wav24,     FileKind::Aiff16,
                                  FileKind::Flac24,    FileKind::Wav16,     FileKind::Aiff24,
                                  FileKind::MonoWav16, FileKind::MonoFlac24};
    std::uint64_t seed = 100;
    auto add_files = [&](int count) {
      for (int i = 0; i < count; ++i) {
        const std::string name = "file " + std::to_string(expected_.size() + 1);
        const MusicFile file = MakeMusicFile(
            music_ / name, kinds[expected_.size() % std::size(kinds)],
            lengths.Between(plan.shortest_frames, plan.longest_frames), kRate, ++seed);
        expected_.push_back({file, 0, file.frames});
        cue_.push_back(false);
        dropped_.push_back(file.path);
      }
    };
    auto add_sheet = [&](const std::string& name, FileKind kind, int tracks, int first_start) {
      const Sheet sheet =
          MakeSheet(music_.path(), name, kind, tracks, first_start, plan, lengths, ++seed);
      expected_.insert(expected_.end(), sheet.tracks.begin(), sheet.tracks.end());
      cue_.insert(cue_.end(), sheet.tracks.size(), true);
      dropped_.push_back(sheet.path);
    };
    add_files(30);
    add_sheet("album", FileKind::Flac24, 12, 5);  // its first track skips the file's start
    add_files(30);
    add_sheet("suite", FileKind::Wav16, 6, 0);
    add_files(18);
    ASSERT_EQ(expected_.size(), 96u);
  }

  // The list holds the dropped entries in order, the sheets' tracks at their times.
  void ExpectTheList() {
    ASSERT_EQ(playlist::EntryCount(), 96);
    EXPECT_EQ(playlist::ListSampleRate, kRate);
    EXPECT_TRUE(platform::TakeMessageBoxes().empty());
    for (std::size_t i = 0; i < expected_.size(); ++i) {
      const playlist::PlaylistEntry& entry = playlist::Playlist[i];
      const ExpectedEntry& expected = expected_[i];
      EXPECT_EQ(platform::ToUtf8(entry.FilePath), expected.file.path.string()) << i;
      EXPECT_EQ(entry.IsCueTrack != 0, cue_[i]) << i;
      if (cue_[i]) {
        EXPECT_EQ(entry.StartOffset, expected.from_frame * 8) << i;
        EXPECT_EQ(entry.EndOffset, expected.to_frame * 8) << i;
      }
      EXPECT_EQ(entry.LengthBytes, (expected.to_frame - expected.from_frame) * 8) << i;
    }
  }

  // Where fills of `chunk` bytes cut the list: entries cut by a chunk's end, and chunks that
  // hold the start of more than one entry.
  void CountCuts(std::int64_t chunk, int& entries_cut, int& chunks_shared) const {
    entries_cut = chunks_shared = 0;
    std::int64_t start = 0;
    std::int64_t last_chunk = -1;
    int starts_in_chunk = 0;
    for (const ExpectedEntry& entry : expected_) {
      const std::int64_t end = start + (entry.to_frame - entry.from_frame) * 8;
      if ((end - 1) / chunk != start / chunk) ++entries_cut;
      if (start / chunk == last_chunk) {
        if (++starts_in_chunk == 2) ++chunks_shared;
      } else {
        last_chunk = start / chunk;
        starts_in_chunk = 1;
      }
      start = end;
    }
  }

  void RunSoak(const SoakPlan& plan) {
    const auto made_at = std::chrono::steady_clock::now();
    alsa_.AddRecorded("nf_soak", "Nightfold soak recorder", AlsaTestConfig::NullDevice("FL,FR"));
    Begin(LoadOrva(), /*virtual_clock=*/!plan.real_time);
    ChooseDevice("nf_soak");
    ASSERT_EQ(ui::SelectedDevice.Rate384k, 1);
    MakeList(plan);
    const auto dropped_at = std::chrono::steady_clock::now();
    Drop(dropped_);
    ExpectTheList();
    if (plan.chunk_bytes > 0) playing::ChunkBytes = plan.chunk_bytes;
    std::int64_t music_bytes = 0;
    for (const ExpectedEntry& entry : expected_)
      music_bytes += (entry.to_frame - entry.from_frame) * 8;

    const auto play_at = std::chrono::steady_clock::now();
    playback::PlayInput();  // the play button, or P
    ASSERT_TRUE(playback::PlayActive());
    const double music_seconds = static_cast<double>(music_bytes) / 8 / kRate;
    ASSERT_TRUE(PlayUntilStopped(
        std::chrono::milliseconds(static_cast<std::int64_t>(music_seconds * 1000) * 2 + 60'000)))
        << "the list plays to its end";
    const auto ended_at = std::chrono::steady_clock::now();
    EXPECT_FALSE(starved_early_) << starvation_;
    EXPECT_TRUE(platform::TakeMessageBoxes().empty());
    EXPECT_EQ(playback::PlayLit, 0);
    EXPECT_TRUE(playback::ReadNowPlaying().Title.empty());
    const std::int64_t chunks = playing::ChunksCopied.load();

    const RecordingVerdict verdict = CheckRecording(alsa_.RecordingOf("nf_soak"), expected_);
    EXPECT_TRUE(verdict.exact) << verdict.fault;
    EXPECT_EQ(verdict.music_bytes, music_bytes);
    const auto seconds = [](auto from, auto to) {
      return std::chrono::duration<double>(to - from).count();
    };
    std::printf(
        "soak: %zu entries, %.1f s of music at %d Hz in %lld chunks; files made in %.1f s, "
        "taken in in %.1f s, played in %.1f s, checked in %.1f s\n",
        expected_.size(), music_seconds, kRate, static_cast<long long>(chunks),
        seconds(made_at, dropped_at), seconds(dropped_at, play_at), seconds(play_at, ended_at),
        seconds(ended_at, std::chrono::steady_clock::now()));
  }

  std::vector<ExpectedEntry> expected_;
  std::vector<bool> cue_;  // the entry is a sheet's track
  std::vector<fs::path> dropped_;
};

TEST_F(Soak, NinetySixEntriesAt384kHzArriveInOrderExactlyOnce) {
  const SoakPlan plan{11'519, 57'601, 3, 12, /*real_time=*/false, playback::ChunkLimit / 80};
  RunSoak(plan);
  int entries_cut = 0, chunks_shared = 0;
  CountCuts(plan.chunk_bytes, entries_cut, chunks_shared);
  EXPECT_GE(playing::ChunksCopied.load(), 20) << "many chunks";
  EXPECT_GE(entries_cut, 10) << "entries cut by a chunk's end";
  EXPECT_GE(chunks_shared, 10) << "chunks that hold several entries";
}

TEST_F(Soak, NinetySixLongerEntriesPlayInRealTimeThroughWholeChunks) {
  if (!LongTestsWanted()) GTEST_SKIP() << "a minute and a half of music: NF_LONG_TESTS=1";
  const SoakPlan plan{192'001, 576'001, 40, 110, /*real_time=*/true, 0};
  RunSoak(plan);
  // 2, 4, 8 and 16 seconds, whole chunks, and the rest.
  EXPECT_GE(playing::ChunksCopied.load(), 6);
}

// Every opening of an entry takes a fixed 200 ms pause in the audio thread: a list of short
// tracks, played in real time, must still never run dry.
TEST_F(Soak, ShortTracksPlayInRealTimeWithoutRunningDry) {
  alsa_.AddRecorded("nf_short", "Nightfold short recorder", AlsaTestConfig::NullDevice("FL,FR"));
  Begin(LoadOrva(), /*virtual_clock=*/false);
  ChooseDevice("nf_short");
  std::vector<fs::path> files;
  for (int i = 0; i < 16; ++i) {
    const MusicFile file =
        MakeMusicFile(music_ / ("short " + std::to_string(i + 1)), FileKind::Flac16,
                      35'280 + 97 * i, 44100, 300 + static_cast<std::uint64_t>(i));
    expected_.push_back({file, 0, file.frames});
    files.push_back(file.path);
  }
  Drop(files);
  ASSERT_EQ(playlist::EntryCount(), 16);
  const auto play_at = std::chrono::steady_clock::now();
  playback::PlayInput();
  ASSERT_TRUE(playback::PlayActive());
  ASSERT_TRUE(PlayUntilStopped(60s));
  EXPECT_FALSE(starved_early_) << starvation_;
  const RecordingVerdict verdict = CheckRecording(alsa_.RecordingOf("nf_short"), expected_);
  EXPECT_TRUE(verdict.exact) << verdict.fault;
  std::printf("short tracks: 16 entries of 0.8 s played in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - play_at).count());
}

}  // namespace
}  // namespace nf::test
