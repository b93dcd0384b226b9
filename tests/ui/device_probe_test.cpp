// What a device can do, as the probes ask the output library, and how a dialog row says it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/asio_output.h"
#include "tests/support/fake_output.h"
#include "ui/internal/device_dialog.h"
#include "ui/ui.h"

namespace nf::ui {
namespace {

using engine::DeviceEntry;

// The ten flags in rising order of rate: 44.1, 48, 88.2, 96, 176.4, 192, 352.8, 384, 705.6, 768.
std::string FlagsOf(const DeviceEntry& d) {
  std::string flags;
  for (const std::int8_t flag : {d.Rate44k1, d.Rate48k, d.Rate88k2, d.Rate96k, d.Rate176k4,
                                 d.Rate192k, d.Rate352k8, d.Rate384k, d.Rate705k6, d.Rate768k})
    flags += static_cast<char>('0' + flag);
  return flags;
}

// Initialises fake device 0 and probes it.
DeviceEntry Probe(test::FakeOutput& fake, test::FakeDevice device, void (*probe)(DeviceEntry&),
                  DeviceEntry start = {}) {
  fake.devices = {std::move(device)};
  EXPECT_EQ(engine::asio_output.Orva_ASIO_Init(0, engine::OrvaInitProbe), 1);
  fake.calls.clear();
  probe(start);
  return start;
}

TEST(ProbeDeviceRates, EachFamilyStopsAtItsFirstRefusalAndThe48kFamilyNeeds44k1) {
  struct Case {
    const char* what;
    std::vector<double> accepted;
    std::string flags;           // as FlagsOf writes them
    std::vector<double> probed;  // every CheckRate, in order
  };
  const Case cases[] = {
      {"everything",
       {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000},
       "1111111111",
       {44100, 88200, 176400, 352800, 705600, 48000, 96000, 192000, 384000, 768000}},
      {"44.1 and 176.4 without 88.2: the family stops at 88.2",
       {44100, 176400},
       "1000000000",
       {44100, 88200, 48000}},
      {"up to 96 kHz",
       {44100, 48000, 88200, 96000},
       "1111000000",
       {44100, 88200, 176400, 48000, 96000, 192000}},
      {"48 kHz alone: never probed without 44.1", {48000, 96000}, "0000000000", {44100}},
      {"44.1 and 96 without 48",
       {44100, 96000, 88200},
       "1010000000",
       {44100, 88200, 176400, 48000}},
      {"384 but not 352.8",
       {44100, 48000, 88200, 96000, 176400, 192000, 384000},
       "1111110100",
       {44100, 88200, 176400, 352800, 48000, 96000, 192000, 384000, 768000}},
      {"nothing", {}, "0000000000", {44100}},
  };
  auto& fake = test::BindFakeOutput();
  for (const Case& c : cases) {
    // Flags left over in the record count for nothing: all ten start at 0.
    DeviceEntry stale;
    stale.Rate768k = stale.Rate48k = stale.Rate705k6 = 1;
    const DeviceEntry probed =
        Probe(fake, {u"dev", c.accepted, {0, 0}, false}, ProbeDeviceRates, stale);
    EXPECT_EQ(FlagsOf(probed), c.flags) << c.what;
    EXPECT_EQ(test::RatesChecked(fake), c.probed) << c.what;
    EXPECT_EQ(test::CallsBesideLevels(fake),
              std::vector<std::string>(c.probed.size(), "Orva_ASIO_CheckRate"))
        << c.what << ": nothing but rate checks, and no rate is set";
  }
}

TEST(ProbeOutputPairs, TheFirstMarkedChannelOrChannelTwoOfFourStartsTheSecondPair) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> groups;  // the first field of each output channel's record
    std::int8_t out2;
  };
  const Case cases[] = {
      {"four channels, no mark", {0, 0, 0, 0}, 2},
      {"two channels", {0, 0}, 0},
      {"two channels, channel 1 marked", {0, 1}, 1},
      {"eight channels, channel 2 the first marked", {0, 0, 1, 0, 1, 0, 1, 0}, 2},
      {"eight channels, no mark", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"six channels, channel 4 the first marked", {0, 0, 0, 0, 1, 0}, 4},
      {"four channels, channel 0's mark does not count", {1, 0, 0, 0}, 2},
      {"four channels, channel 3 marked", {0, 0, 0, 1}, 3},
      {"three channels", {0, 0, 0}, 0},
      {"a mark must be exactly 1", {0, 0, 2, 0, 0, 0, 0xFFFFFFFF, 0}, 0},
      {"one channel", {0}, 0},
      {"no channel", {}, 0},
  };
  auto& fake = test::BindFakeOutput();
  for (const Case& c : cases) {
    DeviceEntry stale;
    stale.Out2Channel = 6;
    const DeviceEntry probed =
        Probe(fake, {u"dev", {44100}, c.groups, false}, ProbeOutputPairs, stale);
    EXPECT_EQ(probed.Out2Channel, c.out2) << c.what;
    // Every channel is asked for, output side, until the first refusal.
    ASSERT_EQ(fake.calls.size(), c.groups.size() + 1) << c.what;
    for (std::size_t i = 0; i < fake.calls.size(); ++i) {
      EXPECT_EQ(fake.calls[i].name, "Orva_ASIO_ChannelGetInfo");
      EXPECT_EQ(fake.calls[i].input, 0);
      EXPECT_EQ(fake.calls[i].channel, static_cast<std::int32_t>(i));
    }
  }
}

TEST(ProbeOutputPairs, NoChannelBeyondWhatTheRecordCanHoldIsAskedFor) {
  auto& fake = test::BindFakeOutput();
  std::vector<std::uint32_t> groups(300, 0);
  groups[200] = 1;  // a pair the signed byte cannot name
  EXPECT_EQ(Probe(fake, {u"dev", {}, groups, false}, ProbeOutputPairs).Out2Channel, 0);
  EXPECT_EQ(fake.calls.size(), 128u);
  groups[127] = 1;
  EXPECT_EQ(Probe(fake, {u"dev", {}, groups, false}, ProbeOutputPairs).Out2Channel, 127);
}

TEST(DeviceRows, ShowTheCutNameAndTheAcceptedRatesUpTo384k) {
  const std::u16string sixty = u"0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij";
  ASSERT_EQ(sixty.size(), 60u);
  struct Case {
    std::u16string name;
    std::string flags;  // as FlagsOf writes them
    std::u16string text;
  };
  const Case cases[] = {
      {u"Fireface", "1111000000", u"Fireface  pcm 44.1/48.0/88.2/96.0 kHz"},
      {u"Fireface", "1000000000", u"Fireface  pcm 44.1 kHz"},
      {u"Fireface", "1111111111", u"Fireface  pcm 44.1/48.0/88.2/96.0/176.4/192.0/352.8/384.0 kHz"},
      {u"Fireface", "1101010100", u"Fireface  pcm 44.1/48.0/96.0/192.0/384.0 kHz"},
      {u"Fireface", "1000000011", u"Fireface  pcm 44.1 kHz"},  // 705.6 and 768 are never shown
      {u"Fireface", "0111111111", u"Fireface"},                // grey: 44.1 refused
      {u"", "1100000000", u"  pcm 44.1/48.0 kHz"},
      {sixty + u"XYZ", "1100000000", sixty + u"  pcm 44.1/48.0 kHz"},
      {sixty + u"XYZ", "0000000000", sixty},
      {sixty, "0000000000", sixty},
      // A character of two UTF-16 units at the cut is left out whole, never split.
      {sixty.substr(0, 59) + u"\U0001D11E" + u"Z", "0000000000", sixty.substr(0, 59)},
      {sixty.substr(0, 58) + u"\U0001D11E" + u"Z", "0000000000",
       sixty.substr(0, 58) + u"\U0001D11E"},
  };
  for (const Case& c : cases) {
    DeviceEntry d;
    d.Name = c.name;
    std::int8_t* flags[] = {&d.Rate44k1, &d.Rate48k,   &d.Rate88k2, &d.Rate96k,   &d.Rate176k4,
                            &d.Rate192k, &d.Rate352k8, &d.Rate384k, &d.Rate705k6, &d.Rate768k};
    for (std::size_t i = 0; i < 10; ++i) *flags[i] = static_cast<std::int8_t>(c.flags[i] - '0');
    EXPECT_EQ(DeviceRowText(d), c.text) << c.flags;
  }
}

TEST(DeviceRows, ExcludedNamesAreFoundInAnyLetterCase) {
  struct Case {
    std::u16string name;
    bool excluded;
  };
  const Case cases[] = {
      {u"ReAlTeK HD Audio", true},
      {u"REALTEK", true},
      {u"realtek", true},
      {u"My ASIO4ALL v2", true},
      {u"XMOS USB Audio", true},
      {u"usb xmos", true},
      {u"Real tek", false},
      {u"RME Fireface UCX", false},
      {u"", false},
      {u"asio4al", false},
      {u"xmo", false},
      {u"Null Output", false},
  };
  for (const auto& [name, excluded] : cases)
    EXPECT_EQ(IsExcludedDeviceName(name), excluded) << std::string(name.begin(), name.end());
}

}  // namespace
}  // namespace nf::ui
