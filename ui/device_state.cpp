// device_state.cpp — the device in use: one record and the pair played on, written when a
// device is chosen and read by everyone who plays on it or limits tracks by its rates.
#include "ui/ui.h"

namespace nf::ui {
namespace {
engine::DeviceEntry ChosenDevice;
std::int8_t ChosenDeviceIndex = 0;
std::int8_t ChosenOutputChannel = 0;
}  // namespace

const engine::DeviceEntry& SelectedDevice = ChosenDevice;
const std::int8_t& SelectedDeviceIndex = ChosenDeviceIndex;
const std::int8_t& OutputChannel = ChosenOutputChannel;

void ChooseDevice(const engine::DeviceEntry& device, std::int8_t output_channel) {
  ChosenDevice = device;
  ChosenDeviceIndex = device.Index;
  ChosenOutputChannel = output_channel;
}

void ReselectDevice(const engine::DeviceEntry& device, std::int8_t device_index) {
  ChosenDevice = device;
  ChosenDeviceIndex = device_index;
}

void ChooseOutputChannel(std::int8_t output_channel) {
  ChosenOutputChannel = output_channel;
}

}  // namespace nf::ui
