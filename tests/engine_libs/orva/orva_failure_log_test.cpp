// orva_failure_log_test.cpp — every ALSA failure that ends in an error code leaves one line in
// the failure log that names the device, the call and ALSA's own text, while the code the
// program shows stays the one it was.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/asio_output.h"
#include "engine/engine_codes.h"
#include "platform/log.h"
#include "tests/engine_libs/orva/orva_binding.h"
#include "tests/engine_libs/orva/orva_test_kit.h"
#include "tests/support/alsa_test_config.h"
#include "tests/support/scoped_environment.h"

namespace nf::test {
namespace {

using namespace std::chrono_literals;

class OrvaFailureLog : public ::testing::Test {
 protected:
  ~OrvaFailureLog() override { ResetOrva(orva_); }

  static std::vector<std::string> LogLines() {
    std::ifstream file(platform::LogFilePath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  AlsaTestConfig alsa_;
  // This test's own log, so that it reads only its own lines.
  ScopedEnvironment state_{"XDG_STATE_HOME", (alsa_.folder() / "state").c_str()};
  engine::AsioOutput orva_ = LoadOrva();
};

bool Mentions(const std::string& line, const std::vector<std::string>& parts) {
  for (const std::string& part : parts)
    if (line.find(part) == std::string::npos) return false;
  return true;
}

TEST_F(OrvaFailureLog, EachFailedOpenOrSetupLeavesOneLineWithTheDeviceTheCallAndAlsasText) {
  alsa_.AddRecorded("nf_busy", "busy",
                    alsa_.Card({.formats = {"S32_LE"}, .rates = {44100}, .exclusive = true}));
  alsa_.AddText("pcm.nf_gone { type hw card 31 hint { show on description \"Unplugged\" } }");
  alsa_.AddRecorded("nf_u8", "8-bit", alsa_.Card({.formats = {"U8"}, .rates = {44100}}));
  alsa_.AddRecorded("nf_usb", "USB",
                    alsa_.Card({.formats = {"FLOAT_LE"},
                                .rates = {48000, 192000, 384000},
                                .channels_by_rate = {{48000, 18}, {192000, 8}}}));
  alsa_.AddRecorded(
      "nf_sw", "no software setup",
      alsa_.Card({.formats = {"S16_LE"}, .rates = {44100}, .refuse_sw_params = true}));
  alsa_.Write();

  // What ALSA itself says when this test opens the unplugged device; and "another program"
  // (this test) holds the busy one.
  snd_pcm_t* pcm = nullptr;
  const int gone_error = snd_pcm_open(&pcm, "nf_gone", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  ASSERT_LT(gone_error, 0);
  ASSERT_EQ(snd_pcm_open(&pcm, "nf_busy", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
  const std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t*)> held(pcm, &snd_pcm_close);

  struct Case {
    const char* device;
    double rate;  // 0: the open itself fails
    int first;    // the pair's first channel
    std::int32_t code;
    const char* call;  // the failed call that the one new line names; empty: no line
    const char* detail;
    int error;  // whose text ALSA gives
  };
  using namespace engine;
  const Case cases[] = {
      {"nf_busy", 0, 0, EngineErrorDriver, "snd_pcm_open", "", -EBUSY},
      {"nf_gone", 0, 0, EngineErrorDriver, "snd_pcm_open", "", gone_error},
      {"nf_u8", 0, 0, EngineErrorSampleFormat, "snd_pcm_hw_params_set_format", "", -EINVAL},
      // 384 kHz is listed but refused once set up, at every channel count; at 192 kHz, every
      // count that holds outputs 9 and 10 is.
      {"nf_usb", 384000, 0, EngineErrorSampleRate, "snd_pcm_hw_params", "18 down to 8", -EINVAL},
      {"nf_usb", 192000, 8, EngineErrorSampleRate, "snd_pcm_hw_params", "192000 Hz", -EINVAL},
      {"nf_sw", 44100, 0, EngineErrorUnknown, "snd_pcm_sw_params", "", -EINVAL},
      // Refused at 18 channels, played at 8: no failure, so no line.
      {"nf_usb", 192000, 2, EngineOk, "", "", 0},
  };
  for (const Case& c : cases) {
    const std::size_t before = LogLines().size();
    MusicSource music(FiniteSamples(4800, 43));
    bool done = orva_.Orva_ASIO_Init(DeviceIndex(orva_, c.device), engine::OrvaInitPlay);
    if (done && c.rate > 0) {
      ASSERT_TRUE(orva_.Orva_ASIO_CheckRate(c.rate)) << c.device << " " << c.rate;
      ASSERT_TRUE(orva_.Orva_ASIO_SetRate(c.rate));
      ASSERT_TRUE(orva_.Orva_ASIO_ChannelEnable(0, c.first, &MusicSource::Proc, &music));
      ASSERT_TRUE(orva_.Orva_ASIO_ChannelJoin(0, c.first + 1, c.first));
      done = orva_.Orva_ASIO_Start(0, 0);
    }
    EXPECT_EQ(done ? engine::EngineOk : orva_.Orva_ASIO_ErrorGetCode(), c.code)
        << c.device << " " << c.rate;
    ASSERT_TRUE(orva_.Orva_ASIO_Free());

    const std::vector<std::string> lines = LogLines();
    const bool logged = *c.call != '\0';
    ASSERT_EQ(lines.size(), before + (logged ? 1 : 0)) << c.device << " " << c.rate;
    if (logged) {
      const std::string call = std::string(c.call) + "(" + c.device + ")";
      EXPECT_TRUE(Mentions(lines.back(), {"orva.dll: ", call, c.detail, snd_strerror(c.error)}))
          << lines.back();
    }
  }
}

TEST_F(OrvaFailureLog, AWriteThatFailsPastRecoveryEndsTheOutputAndLeavesOneLine) {
  alsa_.AddRecorded("nf_unplugged", "unplugged",
                    alsa_.Card({.formats = {"FLOAT_LE"}, .rates = {48000}, .vanish_after = 9600}));
  alsa_.Write();
  MusicSource music(FiniteSamples(48000, 47));
  ASSERT_TRUE(StartPair(orva_, DeviceIndex(orva_, "nf_unplugged"), 48000.0, 0, music));
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (orva_.Orva_ASIO_IsStarted() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(orva_.Orva_ASIO_IsStarted());
  // The stopped output says why: the device is no valid driver any more.
  EXPECT_EQ(orva_.Orva_ASIO_ErrorGetCode(), engine::EngineErrorDriver);
  EXPECT_TRUE(orva_.Orva_ASIO_Stop());  // collects the ended output, as transport does
  EXPECT_FALSE(orva_.Orva_ASIO_IsStarted());
  EXPECT_EQ(orva_.Orva_ASIO_ErrorGetCode(), engine::EngineErrorStart);  // collected: just stopped
  EXPECT_TRUE(orva_.Orva_ASIO_Free());

  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Mentions(lines[0], {"orva.dll: ", "snd_pcm_recover(nf_unplugged)",
                                  snd_strerror(-EPIPE), snd_strerror(-ENODEV)}))
      << lines[0];
}

}  // namespace
}  // namespace nf::test
