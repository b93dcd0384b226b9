// alsa_test_config.h — an ALSA configuration written for one test, in a temporary folder that
// ALSA is pointed at ($XDG_CONFIG_HOME/alsa/asoundrc, with $HOME moved there as well so that no
// ~/.asoundrc of the machine's user joins in). The devices record what they are given through
// ALSA's own file plug-in, one raw file per device, over ALSA's null device or over a fake
// sound card with fixed abilities. ALSA reads its configuration once and keeps it for the
// whole process: writing the configuration drops what ALSA kept, and so does the end of the
// test, which also gives $HOME and $XDG_CONFIG_HOME back their values, so that cases of one
// process do not see each other's devices.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace nf::test {

// A sound card with fixed abilities (the plug-in of tests/support/fake_sound_card).
struct FakeCard {
  std::vector<std::string> formats{};  // ALSA names: "S16_LE", "FLOAT_LE", ...
  std::vector<unsigned> rates{};
  unsigned channels = 2;
  std::string chmap{};     // "FL,FR"; empty: the card names no positions
  bool exclusive = false;  // one user at a time
  long xrun_after = -1;    // report one underrun after this many frames
  // Fewer channels at higher rates: {{48000, 18}, {96000, 14}, {192000, 8}} offers 18, 14 and 8
  // channels (instead of `channels`) and takes at most 18 up to 48 kHz, and so on; none above
  // the last rate. The card refuses a count beyond its rate's limit when it is set up.
  std::vector<std::pair<unsigned, unsigned>> channels_by_rate{};
  bool refuse_sw_params = false;  // the software setup a program asks for fails
  long vanish_after = -1;         // unplugged after this many frames: it cannot be recovered
  // One user at a time, marked by an flock on this file, which another program (a stand-in
  // sound server) may hold instead; empty: a file of the test's own, when `exclusive`.
  std::filesystem::path lock_file{};
};

class AlsaTestConfig {
 public:
  AlsaTestConfig();
  ~AlsaTestConfig();
  AlsaTestConfig(const AlsaTestConfig&) = delete;
  AlsaTestConfig& operator=(const AlsaTestConfig&) = delete;

  // ALSA's null device, with a channel map when one is given ("FL,FR,RL,RR").
  static std::string NullDevice(std::string_view chmap = {});
  std::string Card(const FakeCard& card);

  // A device listed by its hint: the file plug-in recording into RecordingOf(name), writing
  // through `slave` (configuration text, e.g. NullDevice()).
  void AddRecorded(std::string_view name, std::string_view description, std::string_view slave);
  // Configuration text as it is (devices without hints, and the like).
  void AddText(std::string_view text);
  // Writes the configuration; call again after adding more.
  void Write() const;

  std::filesystem::path RecordingOf(std::string_view name) const;
  std::vector<unsigned char> Recording(std::string_view name) const;
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  TempFolder folder_;
  ScopedEnvironment config_home_{"XDG_CONFIG_HOME", nullptr};
  ScopedEnvironment home_{"HOME", nullptr};
  std::string text_;
  bool card_type_declared_ = false;
  int cards_ = 0;
};

}  // namespace nf::test
