// The card reservation on a session bus of the test's own: asking a stand-in sound server for
// its card and giving it back, holders that keep their card, being asked for a card in turn, a
// bus that goes away, no bus at all; and which card a device name means.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/platform.h"
#include "platform/testing.h"
#include "tests/support/card_holder.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_folder.h"

namespace nf::platform {
namespace {

using namespace std::chrono_literals;
using test::CardHolder;
using test::HolderAnswer;
using test::HolderSetup;

constexpr const char* kName = "org.freedesktop.ReserveDevice1.Audio0";
constexpr const char* kPath = "/org/freedesktop/ReserveDevice1/Audio0";
constexpr const char* kInterface = "org.freedesktop.ReserveDevice1";

// Waits (without processing our bus: only the others' threads act) until `done` holds.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The peer's task's result, while the platform answers on this thread.
template <typename T>
T Answer(std::future<T> future) {
  EXPECT_TRUE(test::PumpUntilReady(future)) << "no answer within the limit";
  return future.get();
}

class CardReservationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start"; }

  // A property of the reservation object of card 0, as another program reads it.
  std::string Property(test::BusPeer& peer, const char* property) {
    return Answer(peer.Async([property](sd_bus* bus) {
      return test::PropertyText(bus, kName, kPath, kInterface, property);
    }));
  }

  test::PrivateBus bus_;
};

TEST_F(CardReservationTest, AServerBelowUsLetsTheCardGoAndTakesItBackWhenWeRelease) {
  CardHolder holder(HolderSetup{});
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(holder.OwnsName());

  EXPECT_EQ(ReserveAudioCard(0), CardReservation::Granted);
  EXPECT_TRUE(AudioCardReserved(0));
  EXPECT_TRUE(AudioCardHandedOver(0));
  EXPECT_FALSE(holder.CardOpen());
  EXPECT_FALSE(holder.OwnsName());
  // The name is ours: our object answers under it.
  test::BusPeer observer;
  EXPECT_EQ(Property(observer, "ApplicationName"), "Nightfold");
  EXPECT_EQ(Property(observer, "Priority"), "100");
  EXPECT_EQ(Property(observer, "ApplicationDeviceName"), "hw:0");

  ReleaseAudioCard(0);
  EXPECT_FALSE(AudioCardReserved(0));
  EXPECT_FALSE(AudioCardHandedOver(0));
  EXPECT_TRUE(WaitFor([&] { return holder.CardOpen(); }));
  EXPECT_TRUE(holder.OwnsName());
  EXPECT_EQ(holder.History(), (std::vector<std::string>{"asked 100", "agreed", "lost the name",
                                                        "took the name back"}));
}

TEST_F(CardReservationTest, AHolderThatLetsTheNameGoItselfIsWaitedFor) {
  CardHolder holder(HolderSetup{.replaceable = false, .release_after_ms = 150});
  ASSERT_TRUE(holder.started());
  EXPECT_EQ(ReserveAudioCard(0), CardReservation::Granted);
  EXPECT_TRUE(AudioCardReserved(0));
  EXPECT_FALSE(holder.OwnsName());
  ReleaseAudioCard(0);
  EXPECT_TRUE(WaitFor([&] { return holder.CardOpen(); }));
  // Letting a name go is losing it, for the bus.
  EXPECT_EQ(holder.History(), (std::vector<std::string>{"asked 100", "agreed", "released the name",
                                                        "lost the name", "took the name back"}));
}

TEST_F(CardReservationTest, HoldersThatKeepTheCardLeaveEverythingAsItWas) {
  // The holder's part of its setup; the rest as by default. (A table of whole setups, whose
  // lock path is a string, draws GCC's false maybe-uninitialized warning in a Release build.)
  struct Case {
    const char* what;
    HolderAnswer answer;
    std::int32_t priority;
    bool replaceable;
    std::vector<std::string> history;
    bool card_open;  // afterwards, in the holder's own view
  };
  const Case cases[] = {
      {"says no", HolderAnswer::Refuse, 0, true, {"asked 100", "refused"}, true},
      {"ranks above us", HolderAnswer::ByPriority, 1000, true, {"asked 100", "refused"}, true},
      {"holds for good, as JACK does",
       HolderAnswer::ByPriority,
       INT_MAX,
       false,
       {"asked 100", "refused"},
       true},
      {"never answers", HolderAnswer::Silent, 0, true, {"asked 100"}, true},
      // It closed its card but kept the name: the card is not ours to open.
      {"agrees but keeps the name",
       HolderAnswer::ByPriority,
       0,
       false,
       {"asked 100", "agreed"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardHolder holder(
        HolderSetup{.priority = c.priority, .answer = c.answer, .replaceable = c.replaceable});
    ASSERT_TRUE(holder.started());
    EXPECT_EQ(ReserveAudioCard(0, nullptr, 400), CardReservation::Refused);
    EXPECT_FALSE(AudioCardReserved(0));
    EXPECT_TRUE(holder.OwnsName());
    EXPECT_EQ(holder.CardOpen(), c.card_open);
    EXPECT_EQ(holder.History(), c.history);
    ReleaseAudioCard(0);  // nothing to give back
    EXPECT_TRUE(holder.OwnsName());
  }
}

TEST_F(CardReservationTest, AFreeCardIsGrantedAndAReservedOneAgainWithoutAsking) {
  test::BusPeer observer;
  EXPECT_EQ(ReserveAudioCard(0), CardReservation::Granted);
  EXPECT_FALSE(AudioCardHandedOver(0)) << "nobody held it";
  EXPECT_EQ(ReserveAudioCard(0), CardReservation::Granted);
  EXPECT_EQ(Property(observer, "ApplicationName"), "Nightfold");
  ReleaseAudioCard(0);
  EXPECT_EQ(observer.Run([](sd_bus* bus) { return test::NameOwner(bus, kName); }), "");

  CardHolder holder(HolderSetup{});
  ASSERT_TRUE(holder.started());
  EXPECT_EQ(ReserveAudioCard(0), CardReservation::Granted);
  EXPECT_EQ(ReserveAudioCard(0), CardReservation::Granted);
  EXPECT_TRUE(AudioCardHandedOver(0)) << "asked again, it was still handed over";
  EXPECT_TRUE(WaitFor([&] { return holder.History().size() >= 3; }));
  EXPECT_EQ(holder.History(), (std::vector<std::string>{"asked 100", "agreed", "lost the name"}));
}

// What the program answers when asked for a card it holds.
bool lets_go = false;
std::vector<int> asked_cards;
bool ProgramLetsGo(int card) {
  asked_cards.push_back(card);
  return lets_go;
}

TEST_F(CardReservationTest, AskedForOurCardWeLetGoOnlyToAStrongerClaimThatTheProgramAllows) {
  struct Case {
    std::int32_t priority;
    bool program_lets_go;
    bool program_asked;
    bool granted;
  };
  test::BusPeer asker;
  for (const Case c : {Case{50, true, false, false}, Case{100, true, false, false},
                       Case{1000, false, true, false}, Case{1000, true, true, true}}) {
    SCOPED_TRACE(testing::Message()
                 << "priority " << c.priority << ", program lets go " << c.program_lets_go);
    ASSERT_EQ(ReserveAudioCard(0, ProgramLetsGo), CardReservation::Granted);
    lets_go = c.program_lets_go;
    asked_cards.clear();
    const test::BusReply reply = Answer(asker.Async([&](sd_bus* bus) {
      return test::CallMethod(bus, kName, kPath, kInterface, "RequestRelease", c.priority);
    }));
    ASSERT_EQ(reply.error, "");
    int granted = -1;
    ASSERT_GE(sd_bus_message_read(reply.message.get(), "b", &granted), 0);
    EXPECT_EQ(granted != 0, c.granted);
    EXPECT_EQ(asked_cards, c.program_asked ? std::vector<int>{0} : std::vector<int>{});
    EXPECT_TRUE(AudioCardReserved(0));
  }
  // The asker that was let go takes the name over; our reservation ends with it.
  EXPECT_GE(asker.Run([](sd_bus* bus) {
    return sd_bus_request_name(bus, kName, SD_BUS_NAME_REPLACE_EXISTING);
  }),
            0);
  EXPECT_TRUE(test::PumpUntil([] { return !AudioCardReserved(0); }));
  // Asked again, the card is the asker's business now.
  EXPECT_EQ(ReserveAudioCard(0, nullptr, 400), CardReservation::Refused);
}

TEST_F(CardReservationTest, TheEndOfTheSessionBusConnectionGivesEveryCardBack) {
  CardHolder holder(HolderSetup{});
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(ReserveAudioCard(0), CardReservation::Granted);
  EndSessionBus();
  EXPECT_FALSE(AudioCardReserved(0));
  EXPECT_TRUE(WaitFor([&] { return holder.CardOpen(); }));
}

TEST_F(CardReservationTest, ABusThatGoesAwayLeavesNoBus) {
  ASSERT_EQ(ReserveAudioCard(0), CardReservation::Granted);
  bus_.Kill();
  ProcessBusEvents();
  EXPECT_FALSE(SessionBusAvailable());
  EXPECT_FALSE(AudioCardReserved(0));
  EXPECT_EQ(ReserveAudioCard(0), CardReservation::NoBus);
  ReleaseAudioCard(0);
}

// --- no bus ---------------------------------------------------------------------------------

class NoSessionBus : public ::testing::Test {
 protected:
  void TearDown() override { EndSessionBus(); }
  test::TempFolder folder_;
};

TEST_F(NoSessionBus, EveryCallIsAQuietNoOp) {
  const std::string missing_socket = "unix:path=" + (folder_.path() / "no-socket").string();
  struct Case {
    const char* what;
    const char* address;  // nullptr: unset
  };
  for (const Case c : {Case{"disabled", "disabled:"}, Case{"empty", ""},
                       Case{"unset, no runtime folder bus", nullptr},
                       Case{"nobody listens", missing_socket.c_str()}}) {
    SCOPED_TRACE(c.what);
    EndSessionBus();  // forget the last case's attempt
    setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    if (c.address)
      setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ReserveAudioCard(0), CardReservation::NoBus);
    EXPECT_FALSE(AudioCardReserved(0));
    ReleaseAudioCard(0);
    EXPECT_FALSE(SessionBusAvailable());
    EXPECT_FALSE(StartMediaPlayer());
    PublishPlayerState({.status = PlaybackStatus::Playing, .track_id = 1, .title = u"x"});
    ProcessBusEvents();
    // Nothing is waited for: a hang guard, well below any wait of the protocol.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  }
}

TEST_F(NoSessionBus, ABusThatNeverAnswersIsGivenUpAfterABoundedWait) {
  const std::string socket_path = (folder_.path() / "silent").string();
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);  // connections wait in the backlog, never served
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path).c_str(), 1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ReserveAudioCard(0), CardReservation::NoBus);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(ReserveAudioCard(0), CardReservation::NoBus);  // not tried again
  close(listener);
}

// --- device names ---------------------------------------------------------------------------

TEST(AlsaCardNumber, ReadsTheCardOfHardwareDevicesOnly) {
  test::TempFolder cards;
  namespace fs = std::filesystem;
  fs::create_directory_symlink("card0", cards.path() / "PCH");
  fs::create_directory_symlink("card3", cards.path() / "USB");
  fs::create_directory_symlink("notacard", cards.path() / "Odd");
  fs::create_directory_symlink("card40", cards.path() / "Far");
  fs::create_directory(cards.path() / "Plain");
  struct Case {
    const char* device;
    std::optional<int> card;
  };
  const Case cases[] = {
      {"hw:CARD=PCH,DEV=0", 0},  // as the output library names them
      {"hw:CARD=USB,DEV=1", 3},
      {"hw:DEV=0,CARD=USB", 3},
      {"hw:CARD=\"USB\",DEV=0", 3},
      {"hw:CARD=2,DEV=0", 2},
      {"hw:1,0", 1},
      {"hw:1", 1},
      {"hw:PCH", 0},
      {"hw:CARD=31", 31},
      {"hw:CARD=32", std::nullopt},  // the kernel has no such card number
      {"hw:CARD=Missing,DEV=0", std::nullopt},
      {"hw:CARD=Odd", std::nullopt},
      {"hw:CARD=Far", std::nullopt},
      {"hw:CARD=Plain", std::nullopt},
      {"hw:CARD=../PCH", std::nullopt},
      {"hw:DEV=0", std::nullopt},
      {"hw:", std::nullopt},
      {"hw", std::nullopt},
      {"plughw:0,0", std::nullopt},
      {"null", std::nullopt},
      {"default", std::nullopt},
      {"pulse", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AlsaCardNumber(c.device, cards.path().string()), c.card) << c.device;
}

TEST(AlsaCardNumber, ATestDeviceCanStandForACard) {
  NameTestSoundCard("nf_fake_card", 0);
  EXPECT_EQ(AlsaCardNumber("nf_fake_card"), 0);
  EXPECT_EQ(AlsaCardNumber("nf_fake_card2"), std::nullopt);
  NameTestSoundCard("nf_fake_card", -1);
  EXPECT_EQ(AlsaCardNumber("nf_fake_card"), std::nullopt);
}

}  // namespace
}  // namespace nf::platform
