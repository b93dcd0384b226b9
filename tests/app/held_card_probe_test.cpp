// The two probes before any play — the device dialog's rows and the launch's silent reselection of
// the saved device — on a sound card that another program holds, through the real output library
// and a fake card of the tests' ALSA configuration that only one program can open at a time. A
// stand-in sound server on a session bus of the test's own lets the card go for the probe and
// has it back at once; a server that keeps it, or a card busy without a bus, leaves the row grey
// and the dialog coming, as before.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "app/app.h"
#include "tests/engine_libs/orva/orva_binding.h"
#include "tests/engine_libs/orva/orva_test_kit.h"
#include "tests/support/alsa_test_config.h"
#include "tests/support/card_holder.h"
#include "tests/support/private_bus.h"
#include "tests/support/scoped_environment.h"
#include "tests/ui/device_dialog_pump.h"
#include "tests/ui/main_window_fixture.h"

namespace nf::test {
namespace {

using namespace std::chrono_literals;
using ui::DialogOutcome;

// Who has the card when the probe comes.
enum class Holder {
  ServerLetsGo,        // a sound server that lets go by the priority rule
  ServerKeepsIt,       // a sound server that says no
  PlainUserOnBus,      // a program without reservations: nobody holds the name to be asked
  PlainUserWithoutBus  // the same, and no session bus to ask on
};
const char* Describe(Holder holder) {
  switch (holder) {
    case Holder::ServerLetsGo:
      return "the server lets go";
    case Holder::ServerKeepsIt:
      return "the server keeps its card";
    case Holder::PlainUserOnBus:
      return "a program without reservations";
    case Holder::PlainUserWithoutBus:
      return "no bus";
  }
  return "";
}

// The desktop of one case; its parts go in the reverse order.
struct Desktop {
  Desktop(Holder holder, const std::string& lock) {
    if (holder == Holder::PlainUserWithoutBus) {
      no_bus.emplace("DBUS_SESSION_BUS_ADDRESS", "disabled:");
      user.emplace(lock);
      return;
    }
    bus.emplace();
    if (holder == Holder::PlainUserOnBus) {
      user.emplace(lock);
      return;
    }
    server.emplace(HolderSetup{
        .answer = holder == Holder::ServerLetsGo ? HolderAnswer::ByPriority : HolderAnswer::Refuse,
        .card_lock = lock});
  }
  bool ready() const {
    return (!bus || !bus->address().empty()) && (!user || user->holds()) &&
           (!server || server->started());
  }
  // The card is where it was before the probe: with its holder.
  bool CardBackWithItsHolder() {
    if (!server) return true;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(server->CardOpen() && server->OwnsName())) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  std::optional<ScopedEnvironment> no_bus;
  std::optional<PrivateBus> bus;
  std::optional<PlainCardUser> user;
  std::optional<CardHolder> server;
};

constexpr Holder kHolders[] = {Holder::ServerLetsGo, Holder::ServerKeepsIt, Holder::PlainUserOnBus,
                               Holder::PlainUserWithoutBus};

class HeldCardProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    lock_ = (alsa_.folder() / "card0.lock").string();
    alsa_.AddRecorded(
        "nf_card", "Nightfold card",
        alsa_.Card({.formats = {"FLOAT_LE"}, .rates = {44100, 48000, 96000}, .lock_file = lock_}));
    alsa_.Write();
    platform::NameTestSoundCard("nf_card", 0);
    engine::asio_output = LoadOrva();
    ASSERT_NE(engine::asio_output.Orva_ASIO_Init, nullptr);
    ASSERT_TRUE(engine::asio_output.Orva_ASIO_SetUnicode(1));  // as the launch sequence does
    StartOffscreenToolkit();
    platform::UseVirtualClock(true);
    platform::RecordMessageBoxes(true);
    ui::InitPalette();
    ui::LoadFonts();
    row_ = DeviceIndex(engine::asio_output, "nf_card");
    ASSERT_GE(row_, 0);
    ASSERT_LT(row_, ui::MaxListedDevices);
  }
  void TearDown() override {
    ui::ChooseDevice({}, 0);
    ResetOrva(engine::asio_output);
    platform::NameTestSoundCard("nf_card", -1);
    platform::RecordMessageBoxes(false);
    platform::UseVirtualClock(false);
    platform::StopToolkit();
    platform::EndSessionBus();
  }

  std::string lock_;
  AlsaTestConfig alsa_;
  int row_ = -1;
};

TEST_F(HeldCardProbe, TheDialogTestsAHeldCardOnlyWhenItsHolderLetsGoAndGivesItBackAtOnce) {
  for (const Holder holder : kHolders) {
    SCOPED_TRACE(Describe(holder));
    Desktop desktop(holder, lock_);
    ASSERT_TRUE(desktop.ready());
    const bool lets_go = holder == Holder::ServerLetsGo;

    platform::TakeVirtualSleeps();
    ASSERT_TRUE(ui::BuildDeviceDialog());
    // A server answers when it has let the card go, and this one closed it first: nothing to
    // wait for; nor for a card that nobody could be asked for.
    EXPECT_EQ(platform::TakeVirtualSleeps(), std::vector<std::uint32_t>{});
    EXPECT_TRUE(desktop.CardBackWithItsHolder()) << "while the dialog waits, the card is back";
    EXPECT_FALSE(platform::AudioCardReserved(0)) << "and no name is kept";
    const platform::Rect row = *platform::ElementRect(ui::DeviceRowFirst + row_);
    const platform::PixelGrid grid = WindowPixels(ui::DeviceDialog);
    EXPECT_EQ(TextIn(grid, row, kDialogBackColor, kDialogTextColor), lets_go);
    EXPECT_EQ(TextIn(grid, row, kDialogBackColor, kDialogGreyColor), !lets_go);

    platform::SimulateLeftButtonDown(ui::DeviceDialog, 100, 60 + 32 * row_ + 11);
    const DialogOutcome outcome = PumpDeviceDialog();
    if (lets_go) {
      EXPECT_EQ(outcome, DialogOutcome::Chosen);
      EXPECT_EQ(ui::SelectedDevice.Name, u"Nightfold card");
      EXPECT_EQ(ui::DeviceRowText(ui::SelectedDevice), u"Nightfold card  pcm 44.1/48.0/96.0 kHz");
    } else {
      EXPECT_EQ(outcome, DialogOutcome::Open) << "a grey row takes no click";
      platform::SimulateMouseMove(ui::DeviceDialog, 400, 450);
      platform::SimulateKeyPress(ui::DeviceDialog, platform::KeyEscape, 0);
      EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Left);
    }
    EXPECT_TRUE(platform::TakeMessageBoxes().empty());
    if (desktop.server) {
      const std::vector<std::string> history =
          lets_go ? std::vector<std::string>{"asked 100", "agreed", "lost the name",
                                             "took the name back"}
                  : std::vector<std::string>{"asked 100", "refused"};
      EXPECT_EQ(desktop.server->History(), history);
    }
    ui::ChooseDevice({}, 0);
  }
}

TEST_F(HeldCardProbe, TheLaunchFindsTheSavedDeviceAgainOnAHeldCardOnlyWhenItsHolderLetsGo) {
  for (const Holder holder : kHolders) {
    SCOPED_TRACE(Describe(holder));
    Desktop desktop(holder, lock_);
    ASSERT_TRUE(desktop.ready());
    const bool lets_go = holder == Holder::ServerLetsGo;
    // As the settings file of a run that chose the card: 96 kHz, neither 192 nor 384.
    app::SavedDeviceName = u"Nightfold card";
    app::SavedRate96k = 1;
    app::SavedRate192k = 0;
    app::SavedRate384k = 0;

    EXPECT_EQ(app::ReselectSavedDevice(), lets_go) << "otherwise the dialog comes";
    EXPECT_EQ(static_cast<int>(ui::SelectedDeviceIndex), lets_go ? row_ : 0);
    EXPECT_TRUE(desktop.CardBackWithItsHolder()) << "the probe hands the card back";
    EXPECT_FALSE(platform::AudioCardReserved(0));
    ui::ChooseDevice({}, 0);
  }
  app::SavedDeviceName.clear();
  app::SavedRate96k = 0;
}

}  // namespace
}  // namespace nf::test
