// pcm_device.h — one open ALSA playback device: what it can do (channels, channel map, rates,
// sample formats) and the few calls the output thread makes on it. ALSA wants the calls on one
// handle serialised, so every member takes the device's lock. A failure that ends in an error
// code is logged here, with the device's name and ALSA's text, where the cause is known.
#pragma once

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine_libs/orva/sample_convert.h"

namespace nf::orva {

// How a started device runs.
struct PcmSetup {
  unsigned rate = 0;
  std::size_t channels = 0;  // as many as the device takes at the rate: all, or fewer
  SampleFormat format = SampleFormat::Float32;
  snd_pcm_uframes_t period_frames = 0;
  snd_pcm_uframes_t buffer_frames = 0;
};

// One line in the failure log: the ALSA call, the device's ALSA name, what else matters
// (`detail`, may be empty) and ALSA's own text for `error`.
void LogAlsaFailure(std::string_view call, std::string_view device, int error,
                    std::string_view detail = {});

inline constexpr int kRefusedAtEveryCount = 1;

class PcmDevice {
 public:
  // Opens the device without waiting for it: a device another program holds fails at once
  // (-EBUSY) instead of blocking until it is free. nullptr with the ALSA error (logged)
  // otherwise.
  static std::unique_ptr<PcmDevice> Open(const std::string& driver, int& error);
  ~PcmDevice();
  PcmDevice(const PcmDevice&) = delete;
  PcmDevice& operator=(const PcmDevice&) = delete;

  const std::string& Name() const { return name_; }
  // The device's output channels: its largest channel count where that is a real limit, else
  // (plug-ins take any count) the size of its largest channel map, else 2. This is what the
  // channel list shows, as it is probed before any rate is set. Many devices take fewer at
  // higher rates (a USB interface: 18 at 48 kHz, 8 at 192 kHz); a play at such a rate runs
  // on the first of them only.
  std::size_t ChannelCount() const { return channels_; }
  // The channel positions for ChannelCount() channels; empty when the device names none.
  const std::vector<unsigned>& ChannelPositions() const { return positions_; }

  // True when the device runs at exactly `rate` with ALSA's resampling off, in a sample
  // format the library writes, on at least `needed` channels: all of its channels, or failing
  // that a smaller count it offers.
  bool RunsAt(unsigned rate, std::size_t needed = 2);
  // Any rate the device runs at on 2 channels or more, preferring the common ones; 0 when it
  // takes no format at all.
  unsigned SomeRate();
  // Logs why RunsAt refused (`rate` 0: why SomeRate found none).
  void LogRefusal(unsigned rate, std::size_t needed);

  // Sets the device up to play at `rate` on the most channels it takes there, at least
  // `needed`, with periods near `period_frames` (0: ~10 ms); it starts once its buffer is
  // full. 0; kRefusedAtEveryCount when the device, as it was set up, refused the rate at
  // every count that holds `needed` channels; or another ALSA error. Failures are logged.
  int Configure(unsigned rate, std::size_t needed, snd_pcm_uframes_t period_frames,
                PcmSetup& setup);

  // Blocking write of interleaved frames; frames written or a negative ALSA error.
  snd_pcm_sframes_t Write(const void* frames, snd_pcm_uframes_t count);
  // Brings the device back after an underrun or a suspend; 0, or the error if it cannot.
  int Recover(int error);
  // Starts a device that has a full buffer but has not started by itself (ALSA's null device
  // plays what it is given at once, so its buffer never looks full enough to start).
  int StartIfPrepared();
  // True while the device runs and keeps nothing of what it was given: ALSA's null and file
  // devices take any amount at once, so their writes never block.
  bool HoldsNothing();
  void Drop();

 private:
  // The ALSA call that last said no while the device was probed, and what it said.
  struct Refusal {
    const char* call = "snd_pcm_hw_params_set_channels";
    int error = -EINVAL;
  };

  PcmDevice(snd_pcm_t* pcm, std::string name) : pcm_(pcm), name_(std::move(name)) {}
  void LearnChannels();
  // Playback on `channels` channels at the device's own rates; `call` names what failed.
  int PlaybackParams(snd_pcm_hw_params_t* params, unsigned channels, const char*& call);
  std::optional<SampleFormat> BestFormat(unsigned rate, unsigned channels);
  int SetUp(unsigned rate, unsigned channels, SampleFormat format, snd_pcm_uframes_t period_frames,
            PcmSetup& setup, const char*& call);

  std::mutex lock_;
  snd_pcm_t* pcm_;
  const std::string name_;
  std::size_t channels_ = 2;
  std::vector<unsigned> counts_;  // the channel counts it offers, from channels_ down
  std::vector<unsigned> positions_;
  snd_pcm_uframes_t buffer_frames_ = 0;
  Refusal refusal_;
};

}  // namespace nf::orva
