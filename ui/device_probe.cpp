// device_probe.cpp — what a device can do, asked of the output library: the rates it accepts,
// whether it has a second stereo pair, whether its name rules it out, and how a dialog row
// describes it.
#include <algorithm>
#include <array>

#include "engine/asio_output.h"
#include "ui/internal/device_dialog.h"
#include "ui/ui.h"

namespace nf::ui {
namespace {

using engine::DeviceEntry;
using RateFlag = std::int8_t DeviceEntry::*;

struct ProbedRate {
  double hertz;
  RateFlag flag;
};
// Each family is probed upwards and stops at its first refusal.
constexpr std::array<ProbedRate, 5> Family44k1{{{44100.0, &DeviceEntry::Rate44k1},
                                                {88200.0, &DeviceEntry::Rate88k2},
                                                {176400.0, &DeviceEntry::Rate176k4},
                                                {352800.0, &DeviceEntry::Rate352k8},
                                                {705600.0, &DeviceEntry::Rate705k6}}};
constexpr std::array<ProbedRate, 5> Family48k{{{48000.0, &DeviceEntry::Rate48k},
                                               {96000.0, &DeviceEntry::Rate96k},
                                               {192000.0, &DeviceEntry::Rate192k},
                                               {384000.0, &DeviceEntry::Rate384k},
                                               {768000.0, &DeviceEntry::Rate768k}}};

// The rates a row shows, in rising order after "44.1"; 705.6 and 768 kHz are never shown.
struct ShownRate {
  RateFlag flag;
  const char16_t* text;
};
constexpr std::array<ShownRate, 7> ShownRates{{{&DeviceEntry::Rate48k, u"/48.0"},
                                               {&DeviceEntry::Rate88k2, u"/88.2"},
                                               {&DeviceEntry::Rate96k, u"/96.0"},
                                               {&DeviceEntry::Rate176k4, u"/176.4"},
                                               {&DeviceEntry::Rate192k, u"/192.0"},
                                               {&DeviceEntry::Rate352k8, u"/352.8"},
                                               {&DeviceEntry::Rate384k, u"/384.0"}}};

constexpr std::size_t ShownNameLength = 60;

// Out2Channel is a signed byte: a pair starting beyond channel 127 cannot be recorded, so no
// channel past that is asked for (this also ends the count for a library that never says no).
constexpr std::int32_t MaxProbedChannels = 128;

void ProbeFamily(DeviceEntry& device, const std::array<ProbedRate, 5>& family) {
  for (const auto& [hertz, flag] : family) {
    if (!engine::asio_output.Orva_ASIO_CheckRate(hertz)) return;
    device.*flag = 1;
  }
}

char16_t AsciiLower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool ContainsIgnoringCase(std::u16string_view text, std::u16string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < word.size() && AsciiLower(text[at + i]) == word[i]) ++i;
    if (i == word.size()) return true;
  }
  return false;
}

}  // namespace

bool IsExcludedDeviceName(std::u16string_view name) {
  for (const std::u16string_view word : ExcludedDeviceNames)
    if (ContainsIgnoringCase(name, word)) return true;
  return false;
}

void ProbeDeviceRates(DeviceEntry& device) {
  for (const auto& family : {Family44k1, Family48k})
    for (const ProbedRate& rate : family) device.*rate.flag = 0;
  ProbeFamily(device, Family44k1);
  if (device.Rate44k1) ProbeFamily(device, Family48k);
}

void ProbeOutputPairs(DeviceEntry& device) {
  device.Out2Channel = 0;
  std::int32_t channel = 0;
  for (; channel < MaxProbedChannels; ++channel) {
    engine::OrvaChannelInfo info{};
    if (!engine::asio_output.Orva_ASIO_ChannelGetInfo(0, channel, &info)) break;
    if (device.Out2Channel == 0 && channel > 0 && info.group == 1)
      device.Out2Channel = static_cast<std::int8_t>(channel);
  }
  // A four-channel device without marks has its second pair on channels 2 and 3.
  if (channel == 4 && device.Out2Channel == 0) device.Out2Channel = 2;
}

std::u16string CutDeviceName(std::u16string_view name) {
  std::size_t length = std::min(name.size(), ShownNameLength);
  const bool splits_pair =
      length < name.size() && name[length - 1] >= 0xD800 && name[length - 1] <= 0xDBFF;
  if (splits_pair) --length;
  return std::u16string(name.substr(0, length));
}

std::u16string DeviceRowText(const DeviceEntry& device) {
  std::u16string text = CutDeviceName(device.Name);
  if (!device.Rate44k1) return text;
  text += u"  pcm 44.1";
  for (const auto& [flag, shown] : ShownRates)
    if (device.*flag) text += shown;
  text += u" kHz";
  return text;
}

}  // namespace nf::ui
