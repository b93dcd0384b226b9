// pcm_device.cpp — opening, probing and driving one ALSA playback device.
#include "engine_libs/orva/pcm_device.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/log.h"

namespace nf::orva {
namespace {

// A channel range wider than this is a plug-in's "any count", not a device's outputs.
constexpr unsigned kMostChannels = 1024;
// About 10 ms a period and 80 ms of buffer: short enough that a stop cuts nothing still
// wanted, long enough to ride out a busy moment at normal priority.
constexpr unsigned kPeriodMicroseconds = 10000;
constexpr unsigned kBufferMicroseconds = 80000;
constexpr unsigned kPeriodsWhenSized = 8;

constexpr unsigned kCommonRates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

HwParams NewHwParams() {
  snd_pcm_hw_params_t* params = nullptr;
  if (snd_pcm_hw_params_malloc(&params) < 0) return nullptr;
  return HwParams(params);
}

struct SwParamsFree {
  void operator()(snd_pcm_sw_params_t* params) const { snd_pcm_sw_params_free(params); }
};

struct ChmapsFree {
  void operator()(snd_pcm_chmap_query_t** maps) const { snd_pcm_free_chmaps(maps); }
};

snd_pcm_format_t AlsaFormat(SampleFormat format) {
  switch (format) {
    case SampleFormat::Float32:
      return SND_PCM_FORMAT_FLOAT_LE;
    case SampleFormat::S32:
      return SND_PCM_FORMAT_S32_LE;
    case SampleFormat::S24In32:
      return SND_PCM_FORMAT_S24_LE;
    case SampleFormat::S24Packed:
      return SND_PCM_FORMAT_S24_3LE;
    case SampleFormat::S16:
      return SND_PCM_FORMAT_S16_LE;
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

std::string Rate(unsigned rate) {
  return std::to_string(rate) + " Hz";
}

std::string Channels(std::size_t most, std::size_t fewest) {
  std::string text = std::to_string(most);
  if (fewest != most) text.append(" down to ").append(std::to_string(fewest));
  return text + " channels";
}

}  // namespace

void LogAlsaFailure(std::string_view call, std::string_view device, int error,
                    std::string_view detail) {
  std::string line(call);
  line.append("(").append(device).append("): ");
  if (!detail.empty()) line.append(detail).append(": ");
  line += snd_strerror(error);
  platform::LogFailure("orva.dll", line);
}

std::unique_ptr<PcmDevice> PcmDevice::Open(const std::string& driver, int& error) {
  snd_pcm_t* pcm = nullptr;
  error = snd_pcm_open(&pcm, driver.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (error < 0) {
    LogAlsaFailure("snd_pcm_open", driver, error);
    return nullptr;
  }
  std::unique_ptr<PcmDevice> device(new PcmDevice(pcm, driver));
  // Opened, it may block: the output thread waits in its writes for room in the buffer.
  error = snd_pcm_nonblock(pcm, 0);
  if (error < 0) {
    LogAlsaFailure("snd_pcm_nonblock", driver, error);
    return nullptr;
  }
  device->LearnChannels();
  return device;
}

PcmDevice::~PcmDevice() {
  snd_pcm_close(pcm_);
}

void PcmDevice::LearnChannels() {
  HwParams params = NewHwParams();
  unsigned most = 0;
  if (params && snd_pcm_hw_params_any(pcm_, params.get()) >= 0)
    snd_pcm_hw_params_get_channels_max(params.get(), &most);
  std::unique_ptr<snd_pcm_chmap_query_t*, ChmapsFree> maps(snd_pcm_query_chmaps(pcm_));

  channels_ = 2;
  if (most > 0 && most <= kMostChannels) {
    channels_ = most;
  } else if (maps && params) {
    unsigned largest = 0;
    for (auto** map = maps.get(); *map; ++map) {
      const unsigned count = (*map)->map.channels;
      if (count > largest && snd_pcm_hw_params_test_channels(pcm_, params.get(), count) == 0)
        largest = count;
    }
    if (largest > 0) channels_ = largest;
  }
  counts_.clear();
  for (auto count = static_cast<unsigned>(channels_); count > 0; --count)
    if (params && snd_pcm_hw_params_test_channels(pcm_, params.get(), count) == 0)
      counts_.push_back(count);

  positions_.clear();
  if (!maps) return;
  for (auto** map = maps.get(); *map; ++map) {
    if ((*map)->map.channels != channels_) continue;
    positions_.assign((*map)->map.pos, (*map)->map.pos + channels_);
    return;
  }
}

int PcmDevice::PlaybackParams(snd_pcm_hw_params_t* params, unsigned channels, const char*& call) {
  call = "snd_pcm_hw_params_any";
  int error = snd_pcm_hw_params_any(pcm_, params);
  if (error < 0) return error;
  call = "snd_pcm_hw_params_set_rate_resample";
  if ((error = snd_pcm_hw_params_set_rate_resample(pcm_, params, 0)) < 0) return error;
  call = "snd_pcm_hw_params_set_access";
  if ((error = snd_pcm_hw_params_set_access(pcm_, params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
    return error;
  call = "snd_pcm_hw_params_set_channels";
  return snd_pcm_hw_params_set_channels(pcm_, params, channels);
}

std::optional<SampleFormat> PcmDevice::BestFormat(unsigned rate, unsigned channels) {
  HwParams base = NewHwParams();
  HwParams trial = NewHwParams();
  if (!base || !trial) {
    refusal_ = {"snd_pcm_hw_params_malloc", -ENOMEM};
    return std::nullopt;
  }
  const char* call = nullptr;
  if (const int error = PlaybackParams(base.get(), channels, call); error < 0) {
    refusal_ = {call, error};
    return std::nullopt;
  }
  for (SampleFormat format : kFormatPreference) {
    snd_pcm_hw_params_copy(trial.get(), base.get());
    int error = snd_pcm_hw_params_set_format(pcm_, trial.get(), AlsaFormat(format));
    if (error < 0) {
      refusal_ = {"snd_pcm_hw_params_set_format", error};
      continue;
    }
    if ((error = snd_pcm_hw_params_test_rate(pcm_, trial.get(), rate, 0)) == 0) return format;
    refusal_ = {"snd_pcm_hw_params_test_rate", error};
  }
  return std::nullopt;
}

bool PcmDevice::RunsAt(unsigned rate, std::size_t needed) {
  if (rate == 0) return false;
  std::lock_guard hold(lock_);
  refusal_ = {};
  for (unsigned count : counts_) {
    if (count < needed) break;
    if (BestFormat(rate, count)) return true;
  }
  return false;
}

unsigned PcmDevice::SomeRate() {
  for (unsigned rate : kCommonRates)
    if (RunsAt(rate)) return rate;
  unsigned lowest = 0;
  {
    std::lock_guard hold(lock_);
    HwParams params = NewHwParams();
    const char* call = nullptr;
    if (!params) return 0;
    if (const int error = PlaybackParams(params.get(), static_cast<unsigned>(channels_), call);
        error < 0) {
      refusal_ = {call, error};
      return 0;
    }
    snd_pcm_hw_params_get_rate_min(params.get(), &lowest, nullptr);
  }
  return RunsAt(lowest) ? lowest : 0;
}

void PcmDevice::LogRefusal(unsigned rate, std::size_t needed) {
  std::string detail = rate ? "no format the library writes at " + Rate(rate)
                            : std::string("no format the library writes at any rate");
  detail += ", on " + std::to_string(needed) + " channels or more";
  std::lock_guard hold(lock_);
  LogAlsaFailure(refusal_.call, name_, refusal_.error, detail);
}

int PcmDevice::SetUp(unsigned rate, unsigned channels, SampleFormat format,
                     snd_pcm_uframes_t period_frames, PcmSetup& setup, const char*& call) {
  HwParams params = NewHwParams();
  call = "snd_pcm_hw_params_malloc";
  if (!params) return -ENOMEM;
  int error = PlaybackParams(params.get(), channels, call);
  if (error < 0) return error;
  call = "snd_pcm_hw_params_set_format";
  if ((error = snd_pcm_hw_params_set_format(pcm_, params.get(), AlsaFormat(format))) < 0)
    return error;
  call = "snd_pcm_hw_params_set_rate";
  if ((error = snd_pcm_hw_params_set_rate(pcm_, params.get(), rate, 0)) < 0) return error;
  // "Near" settings only narrow what is left; when one cannot be met, ALSA's choice stands.
  if (period_frames == 0) {
    unsigned buffer_time = kBufferMicroseconds, period_time = kPeriodMicroseconds;
    snd_pcm_hw_params_set_buffer_time_near(pcm_, params.get(), &buffer_time, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm_, params.get(), &period_time, nullptr);
  } else {
    snd_pcm_uframes_t buffer_frames = period_frames * kPeriodsWhenSized;
    snd_pcm_hw_params_set_period_size_near(pcm_, params.get(), &period_frames, nullptr);
    snd_pcm_hw_params_set_buffer_size_near(pcm_, params.get(), &buffer_frames);
  }
  call = "snd_pcm_hw_params";
  if ((error = snd_pcm_hw_params(pcm_, params.get())) < 0) return error;

  setup.rate = rate;
  setup.channels = channels;
  setup.format = format;
  snd_pcm_hw_params_get_period_size(params.get(), &setup.period_frames, nullptr);
  snd_pcm_hw_params_get_buffer_size(params.get(), &setup.buffer_frames);
  buffer_frames_ = setup.buffer_frames;

  snd_pcm_sw_params_t* raw_sw = nullptr;
  call = "snd_pcm_sw_params_malloc";
  if (snd_pcm_sw_params_malloc(&raw_sw) < 0) return -ENOMEM;
  std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree> sw(raw_sw);
  call = "snd_pcm_sw_params_current";
  if ((error = snd_pcm_sw_params_current(pcm_, sw.get())) < 0) return error;
  // Start once the buffer is full, so that the first periods already have room to spare.
  call = "snd_pcm_sw_params_set_start_threshold";
  if ((error = snd_pcm_sw_params_set_start_threshold(pcm_, sw.get(), setup.buffer_frames)) < 0)
    return error;
  call = "snd_pcm_sw_params_set_avail_min";
  if ((error = snd_pcm_sw_params_set_avail_min(pcm_, sw.get(), setup.period_frames)) < 0)
    return error;
  call = "snd_pcm_sw_params";
  return snd_pcm_sw_params(pcm_, sw.get());
}

int PcmDevice::Configure(unsigned rate, std::size_t needed, snd_pcm_uframes_t period_frames,
                         PcmSetup& setup) {
  std::lock_guard hold(lock_);
  const char* call = "snd_pcm_hw_params_test_rate";
  int error = -EINVAL;
  std::optional<SampleFormat> format;
  unsigned first = 0, last = 0;
  bool refused = false;
  // The most channels first. A count the device refuses as it is set up (some drivers state
  // their limits only then) leaves the next smaller one to try.
  for (unsigned count : counts_) {
    if (count < needed) break;
    const std::optional<SampleFormat> fits = BestFormat(rate, count);
    if (!fits) continue;
    format = fits;
    first = first ? first : count;
    last = count;
    error = SetUp(rate, count, *format, period_frames, setup, call);
    refused = error == -EINVAL && std::string_view(call) == "snd_pcm_hw_params";
    if (!refused) break;
  }
  if (error >= 0) return 0;
  std::string detail = Rate(rate);
  if (format)
    detail.append(", ").append(FormatName(*format)).append(", ").append(Channels(first, last));
  LogAlsaFailure(call, name_, error, detail);
  return refused ? kRefusedAtEveryCount : error;
}

snd_pcm_sframes_t PcmDevice::Write(const void* frames, snd_pcm_uframes_t count) {
  std::lock_guard hold(lock_);
  return snd_pcm_writei(pcm_, frames, count);
}

int PcmDevice::Recover(int error) {
  std::lock_guard hold(lock_);
  return snd_pcm_recover(pcm_, error, 1);
}

int PcmDevice::StartIfPrepared() {
  std::lock_guard hold(lock_);
  return snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED ? snd_pcm_start(pcm_) : 0;
}

bool PcmDevice::HoldsNothing() {
  std::lock_guard hold(lock_);
  if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) return false;
  const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
  return room >= 0 && static_cast<snd_pcm_uframes_t>(room) >= buffer_frames_;
}

void PcmDevice::Drop() {
  std::lock_guard hold(lock_);
  snd_pcm_drop(pcm_);
}

}  // namespace nf::orva
