// cue_bench.cpp — what adding an album through its CUE sheet costs: a sheet of 99 tracks over
// one 74-minute FLAC file read, its tracks probed and appended (the list keeps 96), titles of
// realistic length fitted to the row font. The audio is made once, silent: the reader decodes
// nothing, it opens the file and asks its length and rate.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/asio_output.h"
#include "platform/platform.h"
#include "playlist/playlist.h"
#include "tests/support/decoder_fixtures.h"
#include "tests/support/decoder_libraries.h"
#include "tests/support/stream_tracking.h"

namespace {
namespace fs = std::filesystem;

constexpr int Tracks = 99;
constexpr int TrackSeconds = 45;  // a full CD

fs::path DataFolder() {
  return NF_BENCH_DATA_FOLDER;
}

// The sheet, as a ripper writes one: album lines, then per track a title (half of them longer
// than a row), the performer and a pregap before every INDEX 01 but the first.
std::u16string MakeSheet(const std::string& audio) {
  const fs::path sheet = DataFolder() / (audio + ".cue");
  std::ofstream out(sheet, std::ios::binary);
  out << "REM GENRE Classical\nREM DATE 1981\nPERFORMER \"Glenn Gould\"\n"
      << "TITLE \"Goldberg Variations, BWV 988\"\nFILE \"" << audio << "\" WAVE\n";
  for (int k = 1; k <= Tracks; ++k) {
    const int start = (k - 1) * TrackSeconds;
    char index[64];
    out << "  TRACK " << (k < 10 ? "0" : "") << k << " AUDIO\n";
    out << "    TITLE \"Variatio " << k
        << (k % 2 ? " a 1 Clav. Canone alla Seconda, Andante con moto" : "") << "\"\n";
    out << "    PERFORMER \"Glenn Gould\"\n";
    if (k > 1) {
      std::snprintf(index, sizeof index, "    INDEX 00 %02d:%02d:%02d\n", (start - 2) / 60,
                    (start - 2) % 60, 0);
      out << index;
    }
    std::snprintf(index, sizeof index, "    INDEX 01 %02d:%02d:%02d\n", start / 60, start % 60,
                  k % 75);
    out << index;
  }
  return nf::platform::FromUtf8(sheet.string());
}

void BM_ReadCueSheet(benchmark::State& state, std::string audio) {
  nf::test::RealDecoder();
  fs::create_directories(DataFolder());
  if (!fs::exists(DataFolder() / audio) &&
      !nf::test::MakeSilentAudio(DataFolder() / audio, 44100,
                                 std::int64_t{Tracks} * TrackSeconds * 44100)) {
    state.SkipWithError("the album file could not be made");
    return;
  }
  const std::u16string sheet = MakeSheet(audio);
  nf::platform::LoadFont(nf::platform::RowFont, u"Segoe UI Light", 11);
  for (auto _ : state) {
    nf::playlist::EmptyPlaylist();
    nf::playlist::ProbeTrack(sheet, u"CUE");
  }
  if (nf::playlist::Playlist.size() != 96) state.SkipWithError("the sheet did not fill the list");
  state.counters["entries"] = static_cast<double>(nf::playlist::Playlist.size());
}

BENCHMARK_CAPTURE(BM_ReadCueSheet, flac, std::string("album99.flac"))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
