// fake_output.cpp — the recording output library.
#include "tests/support/fake_output.h"

#include <utility>

#include "engine/asio_output.h"
#include "platform/platform.h"
#include "platform/testing.h"

namespace nf::test {
namespace {

FakeOutput fake;

FakeOutputCall& Record(const char* name, std::int32_t input = 0, std::int32_t channel = 0,
                       float level = 0.0f) {
  return fake.calls.emplace_back(
      FakeOutputCall{name, input, channel, level, platform::VirtualNowMs()});
}

const FakeDevice* Initialised() {
  return fake.initialised >= 0 ? &fake.devices[static_cast<std::size_t>(fake.initialised)]
                               : nullptr;
}

void BindDeviceCalls(engine::AsioOutput& table) {
  table.Orva_ASIO_GetDeviceInfo = [](std::uint32_t device,
                                     engine::OrvaDeviceInfo* info) -> std::int32_t {
    Record("Orva_ASIO_GetDeviceInfo", 0, static_cast<std::int32_t>(device));
    if (device >= fake.devices.size()) return 0;
    info->name = fake.devices[device].name.c_str();  // as after Orva_ASIO_SetUnicode(1)
    info->driver = "fake";
    return 1;
  };
  table.Orva_ASIO_Init = [](std::int32_t device, std::uint32_t flags) -> std::int32_t {
    Record("Orva_ASIO_Init", 0, device).flags = flags;
    const bool exists = device >= 0 && static_cast<std::size_t>(device) < fake.devices.size();
    if (!exists || fake.devices[static_cast<std::size_t>(device)].init_fails) return 0;
    fake.initialised = device;
    return 1;
  };
  table.Orva_ASIO_CheckRate = [](double rate) -> std::int32_t {
    Record("Orva_ASIO_CheckRate").rate = rate;
    const FakeDevice* device = Initialised();
    if (!device) return 0;
    for (const double accepted : device->rates)
      if (accepted == rate) return 1;
    return 0;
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
}

}  // namespace

FakeOutput& BindFakeOutput() {
  fake = FakeOutput{};
  auto& table = engine::asio_output;
  table = engine::AsioOutput{};
  table.Orva_ASIO_ChannelSetVolume = [](std::int32_t input, std::int32_t channel,
                                        float level) -> std::int32_t {
    Record("Orva_ASIO_ChannelSetVolume", input, channel, level);
    return 1;
  };
  table.Orva_ASIO_IsStarted = []() -> std::int32_t {
    Record("Orva_ASIO_IsStarted");
    return fake.started ? 1 : 0;
  };
  table.Orva_ASIO_Stop = []() -> std::int32_t {
    Record("Orva_ASIO_Stop");
    if (--fake.stop_rounds_to_halt <= 0) fake.started = false;
    return 1;
  };
  table.Orva_ASIO_Free = []() -> std::int32_t {
    Record("Orva_ASIO_Free");
    fake.initialised = -1;
    return 1;
  };
  BindDeviceCalls(table);
  return fake;
}

std::vector<std::string> CallsBesideLevels(const FakeOutput& state) {
  std::vector<std::string> names;
  for (const auto& call : state.calls)
    if (call.name != "Orva_ASIO_ChannelSetVolume") names.push_back(call.name);
  return names;
}

std::vector<float> LevelsSet(const FakeOutput& state) {
  std::vector<float> levels;
  for (const auto& call : state.calls)
    if (call.name == "Orva_ASIO_ChannelSetVolume") levels.push_back(call.level);
  return levels;
}

std::vector<double> RatesChecked(const FakeOutput& state) {
  std::vector<double> rates;
  for (const auto& call : state.calls)
    if (call.name == "Orva_ASIO_CheckRate") rates.push_back(call.rate);
  return rates;
}

FakeDevice DeviceUpTo(std::u16string name, double highest, int channels) {
  FakeDevice device{std::move(name), {}, std::vector<std::uint32_t>(channels, 0u), false};
  for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0,
                            384000.0, 705600.0, 768000.0})
    if (rate <= highest) device.rates.push_back(rate);
  return device;
}

}  // namespace nf::test
