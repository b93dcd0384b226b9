// The device dialog over the real output library and ALSA devices that a test configuration
// declares: the rates and second pairs the probes find there are the ones the rows offer.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine_libs/orva/orva_binding.h"
#include "tests/engine_libs/orva/orva_test_kit.h"
#include "tests/support/alsa_test_config.h"
#include "tests/ui/device_dialog_pump.h"
#include "tests/ui/main_window_fixture.h"

namespace nf::test {
namespace {

using ui::DialogOutcome;

// The ten flags in rising order of rate: 44.1, 48, 88.2, 96, 176.4, 192, 352.8, 384, 705.6, 768.
std::string FlagsOf(const engine::DeviceEntry& d) {
  std::string flags;
  for (const std::int8_t flag : {d.Rate44k1, d.Rate48k, d.Rate88k2, d.Rate96k, d.Rate176k4,
                                 d.Rate192k, d.Rate352k8, d.Rate384k, d.Rate705k6, d.Rate768k})
    flags += static_cast<char>('0' + flag);
  return flags;
}

TEST(DeviceDialogOverAlsa, RowsOfferWhatTheDevicesAccept) {
  AlsaTestConfig alsa;
  alsa.AddRecorded("nf_quad", "Nightfold quad", AlsaTestConfig::NullDevice("FL,FR,RL,RR"));
  alsa.AddRecorded("nf_fixed", "Nightfold fixed",
                   alsa.Card({.formats = {"FLOAT_LE"}, .rates = {44100, 48000, 96000}}));
  alsa.AddRecorded("nf_48k", "Nightfold 48k",
                   alsa.Card({.formats = {"S32_LE"}, .rates = {48000, 96000}}));
  alsa.AddRecorded("nf_four_unnamed", "Nightfold four",
                   alsa.Card({.formats = {"S32_LE"}, .rates = {44100}, .channels = 4}));
  alsa.AddRecorded("nf_excluded", "Nightfold on REALTEK",
                   alsa.Card({.formats = {"S16_LE"}, .rates = {44100}}));
  alsa.Write();
  engine::asio_output = LoadOrva();
  ASSERT_NE(engine::asio_output.Orva_ASIO_Init, nullptr);
  ASSERT_TRUE(engine::asio_output.Orva_ASIO_SetUnicode(1));  // as the launch sequence does
  StartOffscreenToolkit();
  platform::UseVirtualClock(true);
  platform::RecordMessageBoxes(true);
  ui::InitPalette();
  ui::LoadFonts();

  struct Case {
    const char* driver;
    bool toggle;  // click "Out 1" to "Out 2" first
    DialogOutcome outcome;
    std::u16string name;
    std::string flags;
    std::int8_t out2_channel, output_channel;
  };
  const Case cases[] = {
      {"nf_fixed", false, DialogOutcome::Chosen, u"Nightfold fixed", "1101000000", 0, 0},
      {"nf_quad", true, DialogOutcome::Chosen, u"Nightfold quad", "", 2, 2},
      {"nf_four_unnamed", true, DialogOutcome::Chosen, u"Nightfold four", "1000000000", 2, 2},
      {"nf_48k", false, DialogOutcome::Open, u"", "", 0, 0},
      {"nf_excluded", false, DialogOutcome::Open, u"", "", 0, 0},
  };
  for (const Case& c : cases) {
    ui::ChooseDevice({}, 0);
    ASSERT_TRUE(ui::BuildDeviceDialog());
    const int row = DeviceIndex(engine::asio_output, c.driver);
    ASSERT_GE(row, 0) << c.driver;
    ASSERT_LT(row, ui::MaxListedDevices) << c.driver;
    if (c.toggle) platform::SimulateLeftButtonDown(ui::DeviceDialog, 760, 60 + 32 * row + 11);
    platform::SimulateLeftButtonDown(ui::DeviceDialog, 100, 60 + 32 * row + 11);
    EXPECT_EQ(PumpDeviceDialog(), c.outcome) << c.driver;
    EXPECT_EQ(ui::SelectedDevice.Name, c.name) << c.driver;
    if (!c.flags.empty()) {
      EXPECT_EQ(FlagsOf(ui::SelectedDevice), c.flags) << c.driver;
    }
    EXPECT_EQ(ui::SelectedDevice.Out2Channel, c.out2_channel) << c.driver;
    EXPECT_EQ(ui::OutputChannel, c.output_channel) << c.driver;
    if (c.outcome == DialogOutcome::Open) {
      platform::SimulateMouseMove(ui::DeviceDialog, 400, 450);
      platform::SimulateKeyPress(ui::DeviceDialog, platform::KeyEscape, 0);
      EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Left) << c.driver;
    }
  }
  // Only the excluded device said anything.
  EXPECT_EQ(platform::TakeMessageBoxes(),
            (std::vector<platform::MessageBoxRecord>{
                {u"ASIO", u"Selected device doesn't support Vantril engine.", 0x1040}}));
  // The dialog leaves no device open: another user could take any of them now.
  EXPECT_EQ(engine::asio_output.Orva_ASIO_IsStarted(), 0);
  EXPECT_FALSE(engine::asio_output.Orva_ASIO_CheckRate(44100.0));
  platform::RecordMessageBoxes(false);
  platform::UseVirtualClock(false);
  platform::StopToolkit();
}

}  // namespace
}  // namespace nf::test
