// orva_recovery_test.cpp — the output thread brings a device back after an underrun, counts
// it, and loses no sample of the music; on a device paced by the library's own clock, a write
// that comes too late counts as an underrun too. Linked with the library's parts, to read the
// count.
#include <gtest/gtest.h>

#include <thread>

#include "engine_libs/orva/orva_exports.h"
#include "tests/engine_libs/orva/orva_linked.h"
#include "tests/engine_libs/orva/orva_test_kit.h"
#include "tests/support/alsa_test_config.h"

namespace nf::test {
namespace {

using namespace std::chrono_literals;

TEST(OrvaRecovery, AnUnderrunIsRecoveredCountedAndLosesNothing) {
  AlsaTestConfig alsa;
  alsa.AddRecorded("nf_card", "Nightfold card",
                   alsa.Card({.formats = {"FLOAT_LE"}, .rates = {48000}, .xrun_after = 6000}));
  alsa.Write();
  const engine::AsioOutput orva = LinkedOrva();
  MusicSource music(FiniteSamples(9600, 31));  // 200 ms
  ASSERT_TRUE(StartPair(orva, DeviceIndex(orva, "nf_card"), 48000.0, 0, music));
  ASSERT_TRUE(music.WaitForSamples(music.samples().size(), 10s));
  EXPECT_TRUE(orva.Orva_ASIO_IsStarted());
  EXPECT_EQ(orva::UnderrunCount(), 1u);
  ASSERT_TRUE(orva.Orva_ASIO_ChannelReset(0, -1, engine::OrvaResetStop));
  ASSERT_TRUE(orva.Orva_ASIO_Stop());
  ASSERT_TRUE(orva.Orva_ASIO_Free());

  const std::vector<std::uint32_t> recorded = FloatBitsOf(alsa.Recording("nf_card"));
  const std::vector<std::uint32_t> expected = BitsOf(music.samples());
  ASSERT_GE(recorded.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recorded.begin()));
}

// The fake card keeps nothing, so the library paces it by the clock, a buffer (80 ms) ahead: a
// callback that holds the output thread for longer than that makes the write come after a card
// would have run dry, and the count says so; one on time counts nothing.
TEST(OrvaRecovery, AWriteLaterThanTheBufferOnAPacedDeviceCountsAsAnUnderrun) {
  struct Case {
    int stall_ms;
    std::uint64_t underruns;
  };
  AlsaTestConfig alsa;  // one per process: ALSA reads its configuration once
  alsa.AddRecorded("nf_paced", "Nightfold paced",
                   alsa.Card({.formats = {"FLOAT_LE"}, .rates = {48000}}));
  alsa.Write();
  const engine::AsioOutput orva = LinkedOrva();
  for (const auto [stall_ms, underruns] : {Case{0, 0}, Case{30, 0}, Case{400, 1}}) {
    MusicSource music(FiniteSamples(24000, 41));  // 500 ms
    music.answer = [stall_ms](std::int32_t asked, std::size_t call) {
      // Well after the device started and the clock took over.
      if (call == 20) std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));
      return asked;
    };
    ASSERT_TRUE(StartPair(orva, DeviceIndex(orva, "nf_paced"), 48000.0, 0, music));
    ASSERT_TRUE(music.WaitForSamples(music.samples().size(), 10s));
    EXPECT_TRUE(orva.Orva_ASIO_IsStarted());
    EXPECT_EQ(orva::UnderrunCount(), underruns) << stall_ms << " ms";
    ASSERT_TRUE(orva.Orva_ASIO_ChannelReset(0, -1, engine::OrvaResetStop));
    ASSERT_TRUE(orva.Orva_ASIO_Stop());
    ASSERT_TRUE(orva.Orva_ASIO_Free());
  }
}

}  // namespace
}  // namespace nf::test
