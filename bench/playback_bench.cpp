// playback_bench.cpp — the playback side's costs, in one run:
//  - the output callback per call against a plain memcpy of the same bytes;
//  - the audio thread's chunk copy against memcpy;
//  - the time from StartPlayback to the first callback, the first play after start and later
//    ones, with the specified pauses counted apart (they run on the virtual clock here);
//  - the resident memory when idle, while a 5-minute track plays, and after the stop.
// The track is made by sox and flac on the first run and kept in the build folder. The output
// library is the real orva.dll on ALSA's null device for the start times, and the tests' fake
// device (which calls back as fast as the feed allows) for the memory. The figures are also rows
// of bench/run's table (bench_table.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <thread>
#include <vector>

#include "bench/bench_table.h"
#include "engine/asio_output.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "playback/internal/playback_steps.h"
#include "playback/playback_state.h"
#include "playlist/playlist.h"
#include "tests/engine_libs/orva/orva_binding.h"
#include "tests/engine_libs/orva/orva_test_kit.h"
#include "tests/support/alsa_test_config.h"
#include "tests/support/decoder_fixtures.h"
#include "tests/support/decoder_libraries.h"
#include "tests/support/fake_output.h"
#include "tests/support/playback_stand_in.h"

namespace {
namespace fs = std::filesystem;
namespace playing = nf::test::playing;
using Clock = std::chrono::steady_clock;
using nf::playback::ChunkLimit;

constexpr int TrackSeconds = 300;
constexpr int Rate = 44100;
constexpr std::int64_t TrackBytes = std::int64_t{TrackSeconds} * Rate * 8;
constexpr int LaterPlays = 10;

fs::path DataFolder() {
  return NF_BENCH_DATA_FOLDER;
}
fs::path TrackFile() {
  return DataFolder() / "five-minutes.flac";
}

bool MakeTrack() {
  if (fs::exists(TrackFile())) return true;
  std::fprintf(stderr, "making the 5-minute track (once)...\n");
  fs::create_directories(DataFolder());
  const fs::path wav = DataFolder() / "five-minutes.wav";
  return nf::test::RunTool("sox -n -r 44100 -c 2 -b 16 " + nf::test::Quoted(wav) + " synth " +
                           std::to_string(TrackSeconds) + " pinknoise vol 0.25") &&
         nf::test::RunTool("flac -s -f " + nf::test::Quoted(wav) + " -o " +
                           nf::test::Quoted(TrackFile()));
}

double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// --- The callback and the chunk copy against memcpy ------------------------------------------

// Both play buffers hold a whole chunk, B being read: the state of a running play.
void ArmHandOff() {
  playing::FillB = ChunkLimit;
  playing::ReadB = 0;
  playing::FillA = ChunkLimit;
  playing::ReadA = 0;
  playing::ReadBuffer = nf::playback::ReadingB;
  playing::Starved = 0;
}

void PrepareBuffers() {
  std::memset(playing::PlayBufferA, 0x3D, ChunkLimit);  // touched: no page faults are timed
  std::memset(playing::PlayBufferB, 0x3E, ChunkLimit);
  std::memset(playing::StagingBuffer, 0x3F, ChunkLimit);
  nf::test::HearTrack({std::int64_t{1} << 50, u"bench", 0, 2, 1});
  ArmHandOff();
}

void CallbackCall(benchmark::State& state) {
  const auto length = static_cast<std::int32_t>(state.range(0));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
  ArmHandOff();
  for (auto _ : state) {
    nf::playback::AsioProc(0, 0, out.data(), length, nullptr);
    if (playing::FillB.load(std::memory_order_relaxed) -
            playing::ReadB.load(std::memory_order_relaxed) <=
        length)
      ArmHandOff();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * length);
}

void MemcpyCall(benchmark::State& state) {
  const auto length = static_cast<std::int64_t>(state.range(0));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
  std::int64_t read = 0;
  for (auto _ : state) {
    std::memcpy(out.data(), playing::PlayBufferB + read, static_cast<std::size_t>(length));
    read += length;
    if (ChunkLimit - read <= length) read = 0;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * length);
}

void ChunkCopy(benchmark::State& state) {
  for (auto _ : state) {
    nf::playback::internal::BlockCopy(playing::PlayBufferA, playing::StagingBuffer, ChunkLimit);
    benchmark::DoNotOptimize(playing::PlayBufferA);
  }
  state.SetBytesProcessed(state.iterations() * ChunkLimit);
}

void ChunkMemcpy(benchmark::State& state) {
  for (auto _ : state) {
    std::memcpy(playing::PlayBufferA, playing::StagingBuffer, ChunkLimit);
    benchmark::DoNotOptimize(playing::PlayBufferA);
  }
  state.SetBytesProcessed(state.iterations() * ChunkLimit);
}

// Keeps the fastest processor time a call of each benchmark, for the summary: on a machine
// shared with other work, wall time also counts the time the benchmark was not running.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double seconds =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      auto [it, added] = ns.try_emplace(name, seconds * 1e9);
      if (!added) it->second = std::min(it->second, seconds * 1e9);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// --- From Play to the first callback ---------------------------------------------------------

std::atomic<Clock::time_point::rep> first_call{0};
nf::engine::Orva_ASIO_ChannelEnableFn enable_channel = nullptr;
std::int8_t device = 0;

std::int32_t TimedProc(std::int32_t input, std::int32_t channel, void* buffer, std::int32_t length,
                       void* user) {
  Clock::time_point::rep none = 0;
  first_call.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
  return nf::playback::AsioProc(input, channel, buffer, length, user);
}

struct StartTime {
  double beyond_pauses_ms;  // wall time from Play to the first callback, pauses not run
  double pauses_ms;         // the specified pauses of the main thread on the way
};

// On the virtual clock Play's 100 ms wait for the first chunk turns many times while the chunk
// is decoded; on the real clock it turns once for a chunk that takes less than 100 ms, which
// the time beyond the pauses shows. The pauses are counted as the real clock would take them.
double RealClockPauses(const std::vector<std::uint32_t>& sleeps, double beyond_ms) {
  double pauses = 0;
  bool polled = false;
  for (std::uint32_t ms : sleeps) {
    if (ms == 60 || ms == 1) continue;  // the audio thread's 60s, the event drains' 1s
    if (ms == 100) {
      polled = true;
      continue;
    }
    pauses += ms;
  }
  return pauses + (polled ? 100.0 * (1 + static_cast<int>(beyond_ms / 100)) : 0.0);
}

StartTime TimeOnePlay() {
  first_call = 0;
  nf::platform::TakeVirtualSleeps();
  const Clock::time_point start = Clock::now();
  nf::playback::StartPlayback();
  while (first_call.load() == 0 && Clock::now() - start < std::chrono::seconds(10))
    std::this_thread::yield();
  const Clock::time_point first{Clock::duration(first_call.load())};
  const double beyond = std::chrono::duration<double, std::milli>(first - start).count();
  const double pauses = RealClockPauses(nf::platform::TakeVirtualSleeps(), beyond);
  nf::playback::StopPlayback(0);
  nf::playback::ClearPlayState();
  return {beyond, pauses};
}

void AddTrackEntry() {
  nf::playlist::EmptyPlaylist();
  nf::playlist::FixListSampleRate(Rate);
  nf::playlist::PlaylistEntry entry;
  entry.FilePath = nf::platform::FromUtf8(TrackFile().string());
  entry.Title = u"five minutes";
  entry.DisplayTitle = entry.Title;
  entry.Extension = u"flac";
  entry.SampleRate = Rate;
  entry.LengthBytes = TrackBytes;
  entry.EntryId = nf::playlist::MakeEntryId();
  nf::playlist::AppendEntry(entry);
}

// --- Resident memory while a 5-minute track plays ---------------------------------------------

struct Memory {
  double idle_mb, playing_mb, stopped_mb;
};

Memory MeasureMemory(double idle_mb) {
  nf::test::FakeOutput& output = nf::test::BindFakeOutput();
  output.requests = {4096};
  static std::int64_t delivered = 0;
  delivered = 0;
  output.heard = [](const std::uint8_t*, std::int32_t, std::int32_t returned) {
    delivered += std::max(returned, 0);
  };
  // As fast as the feed allows, never running dry before the end.
  output.may_call = [] {
    const bool on_b = playing::ReadBuffer.load() == nf::playback::ReadingB;
    const std::int64_t remaining = on_b ? playing::FillB.load() - playing::ReadB.load()
                                        : playing::FillA.load() - playing::ReadA.load();
    const bool other_fresh = on_b ? playing::ReadA.load() == 0 && playing::FillA.load() > 0
                                  : playing::ReadB.load() == 0 && playing::FillB.load() > 0;
    return remaining > 4096 || other_fresh || delivered + remaining >= TrackBytes;
  };
  nf::platform::UseVirtualClock(false);
  nf::playback::StartPlayback();
  double peak = ResidentMb();
  const std::uint32_t thread = nf::playback::AudioThreadId;
  while (nf::platform::ThreadRunning(thread)) {
    peak = std::max(peak, ResidentMb());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  nf::playback::EndOfListCheck();
  nf::test::StopFakeOutput();
  return {idle_mb, peak, ResidentMb()};
}

}  // namespace

int main(int argc, char** argv) {
  if (!MakeTrack()) {
    std::fprintf(stderr, "could not make the benchmark track with sox and flac\n");
    return 1;
  }
  nf::test::RunTool("cat " + nf::test::Quoted(TrackFile()) + " > /dev/null");
  nf::test::AlsaTestConfig alsa;
  alsa.AddText("pcm.nf_null { type null hint { show on description \"null\" } }");
  alsa.Write();
  nf::test::RealDecoder();
  nf::test::ResetPlaybackState();
  nf::playback::SetOutputGain(1.0f);
  const double before_mb = ResidentMb();
  if (!nf::playback::AllocatePlayBuffers()) return 1;
  const double idle_mb = ResidentMb();

  // Start times, on the real output library and ALSA's null device.
  nf::engine::asio_output = nf::test::LoadOrva();
  device = static_cast<std::int8_t>(nf::test::DeviceIndex(nf::engine::asio_output, "nf_null"));
  enable_channel = nf::engine::asio_output.Orva_ASIO_ChannelEnable;
  nf::engine::asio_output.Orva_ASIO_ChannelEnable = [](std::int32_t input, std::int32_t channel,
                                                       nf::engine::OrvaAsioProc, void* user) {
    return enable_channel(input, channel, &TimedProc, user);
  };
  nf::playback::InstallWindowCalls({.SelectedDeviceIndex = [] { return device; }});
  AddTrackEntry();
  nf::platform::UseVirtualClock(true);
  const StartTime first_play = TimeOnePlay();
  std::vector<StartTime> later;
  for (int i = 0; i < LaterPlays; ++i) later.push_back(TimeOnePlay());
  const double after_plays_mb = ResidentMb();

  const Memory memory = MeasureMemory(idle_mb);

  PrepareBuffers();
  for (std::int64_t bytes : {512, 4096, 16384}) {
    benchmark::RegisterBenchmark("callback", CallbackCall)->Arg(bytes)->Repetitions(3);
    benchmark::RegisterBenchmark("memcpy", MemcpyCall)->Arg(bytes)->Repetitions(3);
  }
  benchmark::RegisterBenchmark("chunk-copy", ChunkCopy)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("chunk-memcpy", ChunkMemcpy)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(3);
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nProcessor time a call, fastest of 3 runs:\n");
  std::printf(
      "\n| bytes a call | callback | memcpy | callback / memcpy |\n|---:|---:|---:|---:|\n");
  for (const char* bytes : {"512", "4096", "16384"}) {
    const double callback = reporter.ns["callback/" + std::string(bytes)];
    const double copy = reporter.ns["memcpy/" + std::string(bytes)];
    std::printf("| %s | %.0f ns | %.0f ns | %.2f |\n", bytes, callback, copy, callback / copy);
    nf::bench::AppendTableRow(
        std::string("output callback, ") + bytes + " bytes a call (processor time)",
        nf::bench::Figure(callback) + " ns", "memcpy", nf::bench::Figure(copy) + " ns",
        nf::bench::Figure(copy / callback, 2));
  }
  std::printf("\nchunk copy (81,607,680 bytes): %.1f ms; memcpy %.1f ms; ratio %.2f\n",
              reporter.ns["chunk-copy"] / 1e6, reporter.ns["chunk-memcpy"] / 1e6,
              reporter.ns["chunk-copy"] / reporter.ns["chunk-memcpy"]);
  nf::bench::AppendTableRow(
      "audio thread's chunk copy, 81,607,680 bytes",
      nf::bench::Figure(reporter.ns["chunk-copy"] / 1e6, 1) + " ms", "memcpy",
      nf::bench::Figure(reporter.ns["chunk-memcpy"] / 1e6, 1) + " ms",
      nf::bench::Figure(reporter.ns["chunk-memcpy"] / reporter.ns["chunk-copy"], 2));

  std::vector<double> beyond;
  for (const StartTime& t : later) beyond.push_back(t.beyond_pauses_ms);
  std::sort(beyond.begin(), beyond.end());
  std::printf("\nPlay to the first callback, beyond the specified pauses (%.0f ms of them):\n",
              first_play.pauses_ms);
  std::printf(
      "  first play after start: %.1f ms; later plays: median %.1f ms, fastest %.1f ms, "
      "slowest %.1f ms\n",
      first_play.beyond_pauses_ms, beyond[beyond.size() / 2], beyond.front(), beyond.back());
  std::printf(
      "\nresident memory: before the buffers %.0f MB; idle %.0f MB; playing a 5-minute "
      "track %.0f MB (peak); after the stop %.0f MB; after %d starts and stops %.0f MB\n",
      before_mb, memory.idle_mb, memory.playing_mb, memory.stopped_mb, LaterPlays + 1,
      after_plays_mb);

  const std::string pauses =
      " + " + nf::bench::Figure(first_play.pauses_ms) + " ms specified pauses";
  nf::bench::AppendTableRow("Play to the first sample, first play after start",
                            nf::bench::Figure(first_play.beyond_pauses_ms) + " ms" + pauses);
  nf::bench::AppendTableRow(
      "Play to the first sample, later plays (median of " + std::to_string(LaterPlays) + ")",
      nf::bench::Figure(beyond[beyond.size() / 2]) + " ms" + pauses);
  nf::bench::AppendTableRow("resident memory, idle (buffers taken)",
                            nf::bench::Figure(memory.idle_mb) + " MB");
  nf::bench::AppendTableRow("resident memory, playing a 5-minute track (peak)",
                            nf::bench::Figure(memory.playing_mb) + " MB");
  nf::bench::AppendTableRow("resident memory, after the stop",
                            nf::bench::Figure(memory.stopped_mb) + " MB");
  return 0;
}
