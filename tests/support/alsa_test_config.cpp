// alsa_test_config.cpp — writing the tests' ALSA configuration.
#include "tests/support/alsa_test_config.h"

#include <alsa/asoundlib.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace nf::test {
namespace {

// Built by appending: GCC 12's "literal + std::string" warns falsely of overlapping copies
// (-Wrestrict) once optimised.
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

std::filesystem::path ConfigHome(const std::filesystem::path& folder) {
  return folder / "config";
}

}  // namespace

AlsaTestConfig::AlsaTestConfig() {
  std::filesystem::create_directories(ConfigHome(folder()) / "alsa");
  config_home_.Set(ConfigHome(folder()).c_str());
  home_.Set(folder().c_str());
  Write();
}

AlsaTestConfig::~AlsaTestConfig() {
  // $HOME and $XDG_CONFIG_HOME come back as the members go; what ALSA kept goes now.
  snd_config_update_free_global();
}

std::string AlsaTestConfig::NullDevice(std::string_view chmap) {
  if (chmap.empty()) return "{ type null }";
  return "{ type null chmap [ " + Quoted(chmap) + " ] }";
}

std::string AlsaTestConfig::Card(const FakeCard& card) {
  if (!card_type_declared_) {
    text_ += "pcm_type.nf_fake_card { lib " + Quoted(NF_FAKE_CARD_MODULE) + " }\n";
    card_type_declared_ = true;
  }
  std::string text = "{ type nf_fake_card formats [";
  for (const auto& format : card.formats) text.append(" ").append(Quoted(format));
  text += " ] rates [";
  for (unsigned rate : card.rates) text.append(" ").append(std::to_string(rate));
  text += " ] channels " + std::to_string(card.channels);
  if (!card.chmap.empty()) text += " chmap " + Quoted(card.chmap);
  if (!card.lock_file.empty())
    text += " lock " + Quoted(card.lock_file.string());
  else if (card.exclusive)
    text += " lock " + Quoted((folder() / ("card" + std::to_string(++cards_) + ".lock")).string());
  if (card.xrun_after >= 0) text += " xrun_after " + std::to_string(card.xrun_after);
  if (!card.channels_by_rate.empty()) {
    text += " channels_by_rate {";
    for (const auto& [rate, most] : card.channels_by_rate)
      text.append(" ").append(std::to_string(rate)).append(" ").append(std::to_string(most));
    text += " }";
  }
  if (card.refuse_sw_params) text += " refuse_sw_params true";
  if (card.vanish_after >= 0) text += " vanish_after " + std::to_string(card.vanish_after);
  return text + " }";
}

void AlsaTestConfig::AddRecorded(std::string_view name, std::string_view description,
                                 std::string_view slave) {
  text_ += "pcm." + std::string(name) + " {\n  type file\n  slave.pcm " + std::string(slave) +
           "\n  file " + Quoted(RecordingOf(name).string()) + "\n  format \"raw\"\n" +
           "  hint { show on description " + Quoted(description) + " }\n}\n";
}

void AlsaTestConfig::AddText(std::string_view text) {
  text_ += text;
  text_ += "\n";
}

void AlsaTestConfig::Write() const {
  std::ofstream(ConfigHome(folder()) / "alsa" / "asoundrc", std::ios::trunc) << text_;
  // ALSA notices a change of its own files only: the next open reads this one afresh.
  snd_config_update_free_global();
}

std::filesystem::path AlsaTestConfig::RecordingOf(std::string_view name) const {
  return folder() / (std::string(name) + ".raw");
}

std::vector<unsigned char> AlsaTestConfig::Recording(std::string_view name) const {
  std::ifstream file(RecordingOf(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace nf::test
