// fake_output.cpp — the recording output library and its callback thread.
#include "tests/support/fake_output.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/asio_output.h"
#include "platform/platform.h"
#include "platform/testing.h"

namespace nf::test {
namespace {

FakeOutput fake;
std::mutex record_lock;  // guards fake.calls
std::thread::id binder;  // the thread whose calls are recorded

// The device's side (Free ends the callbacks; IsStarted reports what Stop last left, so that a
// library that keeps reporting a started output can be played): what is enabled, and the thread
// that calls back. `device_lock` is held for every callback, so that a reset, pause, stop or free
// waits for a call under way, as a real library's does.
std::mutex device_lock;
engine::OrvaAsioProc proc = nullptr;
std::int32_t proc_channel = 0;
bool paused = false;
std::atomic<bool> quit{false};
// Declared after the fake's state, so that at the process's end the thread is joined before
// what it reads is destroyed (a test that forgot StopFakeOutput ends cleanly).
struct CallerThread {
  std::thread thread;
  ~CallerThread() {
    quit = true;
    if (thread.joinable()) thread.join();
  }
} caller;
// Per thread, as the real library keeps it: the audio thread asks IsStarted too.
thread_local std::int32_t last_code = 0;

void Record(const char* name, std::int32_t input = 0, std::int32_t channel = 0, float level = 0.0f,
            double value = 0) {
  if (std::this_thread::get_id() != binder) return;
  std::lock_guard hold(record_lock);
  fake.calls.push_back({name, input, channel, level, platform::VirtualNowMs(), value});
}

const FakeDevice* Initialised() {
  return fake.initialised >= 0 ? &fake.devices[static_cast<std::size_t>(fake.initialised)]
                               : nullptr;
}

std::int32_t Result(bool ok, std::int32_t code) {
  last_code = ok ? 0 : code;
  return ok ? 1 : 0;
}

void CallBack() {
  std::vector<std::uint8_t> buffer;
  std::size_t turn = 0;
  while (!quit.load()) {
    if (fake.may_call && !fake.may_call()) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      continue;
    }
    std::unique_lock hold(device_lock);
    if (quit.load()) return;
    if (!proc || paused) {
      hold.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    const std::int32_t asked = fake.requests[turn++ % fake.requests.size()];
    buffer.assign(static_cast<std::size_t>(asked), 0xEE);
    const std::int32_t returned = proc(0, proc_channel, buffer.data(), asked, nullptr);
    if (fake.heard) fake.heard(buffer.data(), asked, returned);
    fake.callbacks.fetch_add(1);
  }
}

void EndCaller() {
  quit = true;
  if (caller.thread.joinable()) caller.thread.join();
}

void Bind() {
  auto& table = engine::asio_output;
  table = engine::AsioOutput{};
  table.Orva_ASIO_ChannelSetVolume = [](std::int32_t input, std::int32_t channel,
                                        float level) -> std::int32_t {
    Record("Orva_ASIO_ChannelSetVolume", input, channel, level);
    return 1;
  };
  table.Orva_ASIO_IsStarted = []() -> std::int32_t {
    Record("Orva_ASIO_IsStarted");
    return Result(fake.started, fake.stopped_code);
  };
  table.Orva_ASIO_Stop = []() -> std::int32_t {
    Record("Orva_ASIO_Stop");
    if (--fake.stop_rounds_to_halt <= 0) {
      EndCaller();
      fake.started = false;
    }
    return 1;
  };
  table.Orva_ASIO_Free = []() -> std::int32_t {
    Record("Orva_ASIO_Free");
    fake.initialised = -1;
    EndCaller();
    std::lock_guard hold(device_lock);
    proc = nullptr;
    paused = false;
    return 1;
  };
  table.Orva_ASIO_ErrorGetCode = []() -> std::int32_t { return last_code; };
  table.Orva_ASIO_SetUnicode = [](std::int32_t unicode) -> std::int32_t {
    Record("Orva_ASIO_SetUnicode", 0, 0, 0.0f, unicode);
    return 1;  // the names the fake gives are UTF-16 in any case
  };
  table.Orva_ASIO_Init = [](std::int32_t device, std::uint32_t flags) -> std::int32_t {
    Record("Orva_ASIO_Init", 0, device, 0.0f, flags);
    if (fake.devices.empty()) return Result(fake.init_code == 0, fake.init_code);
    const bool exists = device >= 0 && static_cast<std::size_t>(device) < fake.devices.size();
    if (!exists) return Result(false, 3);
    const FakeDevice& listed = fake.devices[static_cast<std::size_t>(device)];
    if (listed.init_fails || (listed.busy && listed.busy())) return Result(false, 3);
    fake.initialised = device;
    return Result(true, 0);
  };
  table.Orva_ASIO_CheckRate = [](double rate) -> std::int32_t {
    Record("Orva_ASIO_CheckRate", 0, 0, 0.0f, rate);
    const std::vector<double>* rates = &fake.rates;
    if (!fake.devices.empty()) {
      const FakeDevice* device = Initialised();
      if (!device) return Result(false, 25);
      rates = &device->rates;
    }
    const bool runs = (fake.devices.empty() && rates->empty()) ||
                      std::find(rates->begin(), rates->end(), rate) != rates->end();
    return Result(runs, 25);
  };
  table.Orva_ASIO_GetDeviceInfo = [](std::uint32_t device,
                                     engine::OrvaDeviceInfo* info) -> std::int32_t {
    Record("Orva_ASIO_GetDeviceInfo", 0, static_cast<std::int32_t>(device));
    if (device >= fake.devices.size()) return 0;
    info->name = fake.devices[device].name.c_str();  // as after Orva_ASIO_SetUnicode(1)
    info->driver = fake.devices[device].driver.c_str();
    return 1;
  };
  table.Orva_ASIO_ChannelGetInfo = [](std::int32_t input, std::int32_t channel,
                                      engine::OrvaChannelInfo* info) -> std::int32_t {
    Record("Orva_ASIO_ChannelGetInfo", input, channel);
    const FakeDevice* device = Initialised();
    if (!device || input != 0 || channel < 0 ||
        static_cast<std::size_t>(channel) >= device->channel_groups.size())
      return 0;
    info->group = device->channel_groups[static_cast<std::size_t>(channel)];
    return 1;
  };
  table.Orva_ASIO_SetRate = [](double rate) -> std::int32_t {
    Record("Orva_ASIO_SetRate", 0, 0, 0.0f, rate);
    return Result(true, 0);
  };
  table.Orva_ASIO_ChannelEnable = [](std::int32_t input, std::int32_t channel,
                                     engine::OrvaAsioProc enabled, void*) -> std::int32_t {
    Record("Orva_ASIO_ChannelEnable", input, channel);
    std::lock_guard hold(device_lock);
    proc = enabled;
    proc_channel = channel;
    return Result(true, 0);
  };
  table.Orva_ASIO_ChannelJoin = [](std::int32_t input, std::int32_t channel,
                                   std::int32_t head) -> std::int32_t {
    Record("Orva_ASIO_ChannelJoin", input, channel, 0.0f, head);
    return Result(true, 0);
  };
  table.Orva_ASIO_ChannelSetFormat = [](std::int32_t input, std::int32_t channel,
                                        std::uint32_t format) -> std::int32_t {
    Record("Orva_ASIO_ChannelSetFormat", input, channel, 0.0f, format);
    return Result(true, 0);
  };
  table.Orva_ASIO_Start = [](std::uint32_t, std::uint32_t) -> std::int32_t {
    Record("Orva_ASIO_Start");
    EndCaller();
    quit = false;
    fake.started = true;
    caller.thread = std::thread(CallBack);
    return Result(true, 0);
  };
  table.Orva_ASIO_ChannelPause = [](std::int32_t input, std::int32_t channel) -> std::int32_t {
    Record("Orva_ASIO_ChannelPause", input, channel);
    std::lock_guard hold(device_lock);
    paused = true;
    return Result(true, 0);
  };
  table.Orva_ASIO_ChannelReset = [](std::int32_t input, std::int32_t channel,
                                    std::uint32_t flags) -> std::int32_t {
    Record("Orva_ASIO_ChannelReset", input, channel, 0.0f, flags);
    std::lock_guard hold(device_lock);
    if (flags & engine::OrvaResetEnable) proc = nullptr;
    if (flags & engine::OrvaResetPause) paused = false;
    return Result(true, 0);
  };
}

}  // namespace

FakeOutput& BindFakeOutput() {
  EndCaller();
  {
    std::lock_guard hold(record_lock);
    fake.calls.clear();
  }
  fake.started = false;
  fake.stop_rounds_to_halt = 1;
  fake.stopped_code = 0;
  fake.init_code = 0;
  fake.rates.clear();
  fake.devices.clear();
  fake.initialised = -1;
  fake.requests = {4096};
  fake.may_call = nullptr;
  fake.heard = nullptr;
  fake.callbacks = 0;
  proc = nullptr;
  paused = false;
  last_code = 0;
  binder = std::this_thread::get_id();
  Bind();
  return fake;
}

void StopFakeOutput() {
  EndCaller();
  fake.started = false;
}

std::vector<FakeOutputCall> OutputCalls(const FakeOutput& state) {
  std::lock_guard hold(record_lock);
  return state.calls;
}

std::size_t OutputCallCount(const FakeOutput& state, std::string_view name) {
  std::size_t count = 0;
  for (const auto& call : OutputCalls(state)) count += call.name == name;
  return count;
}

std::vector<std::string> CallsBesideLevels(const FakeOutput& state) {
  std::vector<std::string> names;
  for (const auto& call : OutputCalls(state))
    if (call.name != "Orva_ASIO_ChannelSetVolume") names.push_back(call.name);
  return names;
}

std::vector<float> LevelsSet(const FakeOutput& state) {
  std::vector<float> levels;
  for (const auto& call : OutputCalls(state))
    if (call.name == "Orva_ASIO_ChannelSetVolume") levels.push_back(call.level);
  return levels;
}

bool WaitForCallbacks(const FakeOutput& state, std::int64_t count,
                      std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (state.callbacks.load() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

std::vector<double> RatesChecked(const FakeOutput& state) {
  std::vector<double> rates;
  for (const auto& call : OutputCalls(state))
    if (call.name == "Orva_ASIO_CheckRate") rates.push_back(call.value);
  return rates;
}

FakeDevice DeviceUpTo(std::u16string name, double highest, int channels) {
  FakeDevice device;
  device.name = std::move(name);
  device.channel_groups.assign(static_cast<std::size_t>(channels), 0u);
  for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0,
                            384000.0, 705600.0, 768000.0})
    if (rate <= highest) device.rates.push_back(rate);
  return device;
}

}  // namespace nf::test
