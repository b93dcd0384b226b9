// fake_output.h — an output library bound into the program's table for a test. It records what
// the program asks of it on the test's own thread, and once output starts it calls the enabled
// callback from a thread of its own, with the request sizes a test chooses, as a device would.
// A test may also describe the devices it lists: their names, the rates they accept, their
// output channels and whether they can be initialised.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nf::test {

struct FakeOutputCall {
  std::string name;          // the exported name, e.g. "Orva_ASIO_ChannelSetVolume"
  std::int32_t input = 0;    // for channel calls: 0 output, 1 input
  std::int32_t channel = 0;  // the channel a channel call names (-1 all); the device for
                             // GetDeviceInfo and Init
  float level = 0.0f;        // for ChannelSetVolume
  std::uint64_t at_ms = 0;   // the virtual clock when the call came
  double value = 0;          // Init's flags, a rate, Join's second channel, a format, Reset's flags
};

// One device as the fake lists it.
struct FakeDevice {
  std::u16string name;
  std::vector<double> rates;                  // the rates it accepts, in hertz
  std::vector<std::uint32_t> channel_groups;  // per output channel: its info record's first field
  bool init_fails = false;
  std::string driver = "fake";  // what the device is to the system (OrvaDeviceInfo.driver)
  // Asked at every Init: while true, another program holds the device and Init fails as the
  // library's does then (code 3).
  std::function<bool()> busy{};
};

struct FakeOutput {
  // Calls made on the thread that bound the fake (the program's main thread in a test); the
  // audio thread's and the callback's own calls are answered, not recorded.
  std::vector<FakeOutputCall> calls;
  std::atomic<bool> started{false};
  int stop_rounds_to_halt = 1;    // Stop calls it takes until IsStarted reports 0
  std::int32_t stopped_code = 0;  // the code IsStarted leaves when it reports 0

  // The device played on when no list is described: Init fails with init_code when it is not
  // 0; the rates it runs at (empty: any).
  std::int32_t init_code = 0;
  std::vector<double> rates;
  // The devices listed, when a test describes them (the device dialog's tests); Init and
  // CheckRate then answer for the listed device initialised last.
  std::vector<FakeDevice> devices;
  int initialised = -1;  // the listed device Init succeeded for, until Free; -1 none

  // The callback: the byte counts asked, in turn; asked before every call (on the callback's
  // thread) whether it may come now, else it waits a little and asks again; told after every
  // call what came back (the buffer, the count asked, the count returned).
  std::vector<std::int32_t> requests{4096};
  std::function<bool()> may_call;
  std::function<void(const std::uint8_t* data, std::int32_t asked, std::int32_t returned)> heard;
  std::atomic<std::int64_t> callbacks{0};
};

// Binds the fake into the program's output table; every call is recorded in the returned state.
FakeOutput& BindFakeOutput();
// Ends the callback thread (as a stop of the device would) and unbinds nothing; for a test's end.
void StopFakeOutput();

// Thread-safe views of what was recorded.
std::vector<FakeOutputCall> OutputCalls(const FakeOutput& fake);
// How many calls of that name were made.
std::size_t OutputCallCount(const FakeOutput& fake, std::string_view name);
// The levels set, in order.
std::vector<float> LevelsSet(const FakeOutput& fake);
// The names of the calls, in order, leaving out the levels.
std::vector<std::string> CallsBesideLevels(const FakeOutput& fake);
// The rates asked of CheckRate, in order.
std::vector<double> RatesChecked(const FakeOutput& fake);
// A device that accepts every rate up to `highest` hertz, with `channels` output channels none
// of which starts a further pair.
FakeDevice DeviceUpTo(std::u16string name, double highest, int channels = 2);
// Waits (real time) until `count` callbacks have been made in all.
bool WaitForCallbacks(const FakeOutput& fake, std::int64_t count, std::chrono::milliseconds limit);

}  // namespace nf::test
