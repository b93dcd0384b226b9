// alsa_play.h — the playback side alone over the real libraries, ready to play the list into a
// device of the test's own ALSA configuration (written before): both libraries bound, the list
// empty at `rate`, the buffers taken at full level, and the window side naming that device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/asio_output.h"
#include "playback/playback_state.h"
#include "playlist/playlist.h"
#include "tests/engine_libs/orva/orva_binding.h"
#include "tests/engine_libs/orva/orva_test_kit.h"
#include "tests/support/decoder_libraries.h"
#include "tests/support/playback_stand_in.h"

namespace nf::test {

// The device the window side names for a play: a captureless answer needs a place of its own.
inline std::int8_t AlsaPlayDevice = 0;

// Fails the test where the library or the device is missing (ASSERT_NO_FATAL_FAILURE it).
inline void PrepareAlsaPlay(const char* driver, int rate) {
  engine::asio_output = LoadOrva();
  ASSERT_NE(engine::asio_output.Orva_ASIO_Init, nullptr);
  RealDecoder();  // binds the decoder table
  ResetPlaybackState();
  playlist::InstallNotifications({});
  playlist::EmptyPlaylist();
  playlist::FixListSampleRate(rate);
  ASSERT_TRUE(playback::AllocatePlayBuffers());
  playback::SetOutputGain(1.0f);
  AlsaPlayDevice = static_cast<std::int8_t>(DeviceIndex(engine::asio_output, driver));
  ASSERT_GE(AlsaPlayDevice, 0) << driver;
  playback::InstallWindowCalls({.SelectedDeviceIndex = [] { return AlsaPlayDevice; }});
}

}  // namespace nf::test
