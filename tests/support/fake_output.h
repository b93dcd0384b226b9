// fake_output.h — an output library that only records what the program asks of it, bound into
// the program's table for a test. A test may describe the devices it lists: their names, the
// rates they accept, their output channels and whether they can be initialised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nf::test {

struct FakeOutputCall {
  std::string name;          // the exported name, e.g. "Orva_ASIO_ChannelSetVolume"
  std::int32_t input = 0;    // for ChannelSetVolume and ChannelGetInfo: 0 output, 1 input
  std::int32_t channel = 0;  // the channel (-1 all of them); the device for GetDeviceInfo, Init
  float level = 0.0f;        // for ChannelSetVolume
  std::uint64_t at_ms = 0;   // the virtual clock when the call came
  double rate = 0.0;         // for CheckRate
  std::uint32_t flags = 0;   // for Init
};

// One device as the fake lists it.
struct FakeDevice {
  std::u16string name;
  std::vector<double> rates;                  // the rates it accepts, in hertz
  std::vector<std::uint32_t> channel_groups;  // per output channel: its info record's first field
  bool init_fails = false;
};

struct FakeOutput {
  std::vector<FakeOutputCall> calls;
  bool started = false;
  int stop_rounds_to_halt = 1;  // Stop calls it takes until IsStarted reports 0
  std::vector<FakeDevice> devices;
  int initialised = -1;  // the device Init succeeded for, until Free; -1 none
};

// Binds the fake into the program's output table; every call is recorded in the returned state.
FakeOutput& BindFakeOutput();

// The levels set, in order.
std::vector<float> LevelsSet(const FakeOutput& fake);
// The names of the calls, in order, leaving out the levels.
std::vector<std::string> CallsBesideLevels(const FakeOutput& fake);
// The rates asked of CheckRate, in order.
std::vector<double> RatesChecked(const FakeOutput& fake);
// A device that accepts every rate up to `highest` hertz, with `channels` output channels none
// of which starts a further pair.
FakeDevice DeviceUpTo(std::u16string name, double highest, int channels = 2);

}  // namespace nf::test
