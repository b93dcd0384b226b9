// The media-player interface on a session bus of the test's own, as the desktop's controls use
// it: what it says of itself, commands arriving as events through the event wait (also while it
// blocks), the methods a player without them ignores, and the state the program publishes.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "tests/support/private_bus.h"
#include "tests/support/window_capture.h"

namespace nf::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kName = "org.mpris.MediaPlayer2.nightfold";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

// The PropertiesChanged signals a desktop receives: "<interface>: <name>=<value>; …" each, the
// invalidated names last.
class SignalRecorder {
 public:
  explicit SignalRecorder(test::BusPeer& peer) : peer_(peer) {
    peer_.Run([this](sd_bus* bus) {
      return sd_bus_match_signal(bus, &slot_, kName, kPath, "org.freedesktop.DBus.Properties",
                                 "PropertiesChanged", &SignalRecorder::OnSignal, this);
    });
  }
  ~SignalRecorder() {
    peer_.Run([this](sd_bus*) { return sd_bus_slot_unref(slot_) ? 1 : 0; });
  }
  std::vector<std::string> Taken() {
    // The bus keeps the order of one sender's messages to one receiver: once the player has
    // answered a ping, everything it sent before has arrived. What the call read ahead is
    // handled before the task ends.
    auto ping = peer_.Async([](sd_bus* bus) {
      const test::BusReply reply =
          test::CallMethod(bus, kName, kPath, "org.freedesktop.DBus.Peer", "Ping");
      while (sd_bus_process(bus, nullptr) > 0) {
      }
      return reply.error;
    });
    EXPECT_TRUE(test::PumpUntilReady(ping));
    EXPECT_EQ(ping.get(), "");
    std::lock_guard lock(mutex_);
    return std::exchange(seen_, {});
  }

 private:
  static int OnSignal(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& self = *static_cast<SignalRecorder*>(data);
    const char* interface = nullptr;
    sd_bus_message_read(message, "s", &interface);
    std::string text = std::string(interface) + ":";
    sd_bus_message_enter_container(message, 'a', "{sv}");
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
      const char* name = nullptr;
      sd_bus_message_read(message, "s", &name);
      std::string value = test::ValueText(message);
      if (!value.empty() && value.back() == '\n') value.pop_back();
      text += std::string(" ") + name + "=" + value + ";";
      sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    const std::string invalidated = test::ValueText(message);
    if (!invalidated.empty()) text += " invalidated " + invalidated;
    std::lock_guard lock(self.mutex_);
    self.seen_.push_back(text);
    return 0;
  }

  test::BusPeer& peer_;
  sd_bus_slot* slot_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

std::int64_t position_now = 0;
std::int64_t Position() {
  return position_now;
}

class MediaPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    test::StartOffscreenToolkit();
    ASSERT_TRUE(StartMediaPlayer(&Position));
  }
  void TearDown() override { StopToolkit(); }

  std::string Property(const char* interface, const char* property) {
    auto answer = desktop_.Async(
        [=](sd_bus* bus) { return test::PropertyText(bus, kName, kPath, interface, property); });
    EXPECT_TRUE(test::PumpUntilReady(answer));
    return answer.get();
  }
  // Calls a method the way a desktop does, and takes the events the wait then delivers.
  test::BusReply Call(const char* interface, const char* method) {
    auto reply = desktop_.Async(
        [=](sd_bus* bus) { return test::CallMethod(bus, kName, kPath, interface, method); });
    EXPECT_TRUE(test::PumpUntilReady(reply));
    return reply.get();
  }
  static std::vector<int> MediaCommands() {
    std::vector<int> commands;
    while (const auto event = WaitEvent(0))
      if (event->kind == EventKind::MediaCommand) commands.push_back(event->command);
    return commands;
  }

  test::PrivateBus bus_;
  test::BusPeer desktop_;
};

TEST_F(MediaPlayerTest, TellsTheDesktopWhatItIsAndWhatItCanDo) {
  struct Case {
    const char* interface;
    const char* property;
    const char* value;
  };
  const Case cases[] = {
      {kRoot, "Identity", "Nightfold"},
      {kRoot, "DesktopEntry", "nightfold"},
      {kRoot, "CanQuit", "true"},
      {kRoot, "CanRaise", "true"},
      {kRoot, "HasTrackList", "false"},
      {kRoot, "SupportedUriSchemes", ""},
      {kRoot, "SupportedMimeTypes",
       "audio/wav,audio/x-wav,audio/vnd.wave,audio/aiff,audio/x-aiff,audio/flac,audio/x-flac,"
       "application/x-cue"},
      {kPlayer, "PlaybackStatus", "Stopped"},
      {kPlayer, "Metadata", ""},
      {kPlayer, "Rate", "1"},
      {kPlayer, "MinimumRate", "1"},
      {kPlayer, "MaximumRate", "1"},
      {kPlayer, "Volume", "1"},
      {kPlayer, "Position", "0"},
      {kPlayer, "CanGoNext", "false"},
      {kPlayer, "CanGoPrevious", "false"},
      {kPlayer, "CanPlay", "false"},
      {kPlayer, "CanPause", "false"},
      {kPlayer, "CanSeek", "false"},
      {kPlayer, "CanControl", "true"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Property(c.interface, c.property), c.value) << c.interface << " " << c.property;
}

TEST_F(MediaPlayerTest, EachCommandArrivesAsOneEventOfTheWait) {
  struct Case {
    const char* interface;
    const char* method;
    MediaCommand command;
  };
  const Case cases[] = {
      {kPlayer, "PlayPause", MediaCommand::PlayPause},
      {kPlayer, "Play", MediaCommand::Play},
      {kPlayer, "Pause", MediaCommand::Pause},
      {kPlayer, "Stop", MediaCommand::Stop},
      {kPlayer, "Next", MediaCommand::Next},
      {kRoot, "Raise", MediaCommand::Raise},
      {kRoot, "Quit", MediaCommand::Quit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(Call(c.interface, c.method).error, "");
    EXPECT_EQ(MediaCommands(), std::vector<int>{static_cast<int>(c.command)});
  }
}

TEST_F(MediaPlayerTest, ACommandWakesAWaitThatBlocks) {
  // The desktop calls a moment after the wait has begun; only the bus watcher can end it early.
  auto reply = desktop_.Async([](sd_bus* bus) {
    std::this_thread::sleep_for(200ms);
    return test::CallMethod(bus, kName, kPath, kPlayer, "PlayPause");
  });
  const auto event = WaitEvent(20000);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->kind, EventKind::MediaCommand);
  EXPECT_EQ(event->command, static_cast<int>(MediaCommand::PlayPause));
  EXPECT_EQ(event->window, 0);
  EXPECT_EQ(reply.get().error, "");
  // And again, for a wait without a limit.
  reply = desktop_.Async([](sd_bus* bus) {
    std::this_thread::sleep_for(100ms);
    return test::CallMethod(bus, kName, kPath, kPlayer, "Stop");
  });
  const auto second = WaitEvent(-1);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->command, static_cast<int>(MediaCommand::Stop));
  EXPECT_EQ(reply.get().error, "");
}

TEST_F(MediaPlayerTest, WhatItCannotDoIsIgnoredOrRefused) {
  for (const char* method : {"Previous", "Seek", "SetPosition", "OpenUri"}) {
    SCOPED_TRACE(method);
    auto reply = desktop_.Async([method](sd_bus* bus) {
      sd_bus_error error = SD_BUS_ERROR_NULL;
      sd_bus_message* answer = nullptr;
      const std::string name = method;
      const int r =
          name == "Seek" ? sd_bus_call_method(bus, kName, kPath, kPlayer, method, &error, &answer,
                                              "x", 5000000)
          : name == "SetPosition" ? sd_bus_call_method(bus, kName, kPath, kPlayer, method, &error,
                                                       &answer, "ox", "/org/nightfold/track/1", 0)
          : name == "OpenUri"
              ? sd_bus_call_method(bus, kName, kPath, kPlayer, method, &error, &answer, "s",
                                   "file:///tmp/a.flac")
              : sd_bus_call_method(bus, kName, kPath, kPlayer, method, &error, &answer, "");
      std::string result = r >= 0 ? "" : error.name;
      sd_bus_message_unref(answer);
      sd_bus_error_free(&error);
      return result;
    });
    ASSERT_TRUE(test::PumpUntilReady(reply));
    EXPECT_EQ(reply.get(),
              std::string(method) == "OpenUri" ? "org.freedesktop.DBus.Error.NotSupported" : "");
    EXPECT_EQ(MediaCommands(), std::vector<int>{});
  }
  // Setting the rate or the volume changes nothing.
  auto set = desktop_.Async([](sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_set_property(bus, kName, kPath, kPlayer, "Volume", &error, "d", 0.25);
    sd_bus_error_free(&error);
    return r;
  });
  ASSERT_TRUE(test::PumpUntilReady(set));
  EXPECT_GE(set.get(), 0);
  EXPECT_EQ(Property(kPlayer, "Volume"), "1");
}

TEST_F(MediaPlayerTest, PublishedStateIsShownAndOnlyChangesAreAnnounced) {
  SignalRecorder signals(desktop_);
  PlayerState state{.status = PlaybackStatus::Playing,
                    .track_id = 7,
                    .title = u"Nocturne",
                    .length_us = 187'000'000,
                    .can_play = true,
                    .can_pause = true,
                    .can_go_next = true};
  PublishPlayerState(state);
  EXPECT_EQ(signals.Taken(),
            std::vector<std::string>{
                "org.mpris.MediaPlayer2.Player: PlaybackStatus=Playing; "
                "Metadata=mpris:trackid=/org/nightfold/track/7\nxesam:title=Nocturne\n"
                "mpris:length=187000000; CanPlay=true; CanPause=true; CanGoNext=true;"});
  EXPECT_EQ(Property(kPlayer, "PlaybackStatus"), "Playing");
  EXPECT_EQ(Property(kPlayer, "Metadata"),
            "mpris:trackid=/org/nightfold/track/7\nxesam:title=Nocturne\n"
            "mpris:length=187000000\n");
  position_now = 61'500'000;
  EXPECT_EQ(Property(kPlayer, "Position"), "61500000");

  PublishPlayerState(state);  // the same again: nothing to say
  EXPECT_EQ(signals.Taken(), std::vector<std::string>{});

  state.status = PlaybackStatus::Paused;
  PublishPlayerState(state);
  EXPECT_EQ(signals.Taken(),
            std::vector<std::string>{"org.mpris.MediaPlayer2.Player: PlaybackStatus=Paused;"});

  // The last entry plays: Next would stop.
  state.status = PlaybackStatus::Playing;
  state.track_id = 8;
  state.title = u"Aubade \xDC80";  // a file name's stray byte
  state.length_us = 60'000'000;
  state.can_go_next = false;
  PublishPlayerState(state);
  EXPECT_EQ(signals.Taken(),
            std::vector<std::string>{
                "org.mpris.MediaPlayer2.Player: PlaybackStatus=Playing; "
                "Metadata=mpris:trackid=/org/nightfold/track/8\nxesam:title=Aubade \xEF\xBF\xBD\n"
                "mpris:length=60000000; CanGoNext=false;"});

  PlayerState stopped;  // no current track
  stopped.can_play = true;
  PublishPlayerState(stopped);
  EXPECT_EQ(signals.Taken(),
            std::vector<std::string>{"org.mpris.MediaPlayer2.Player: PlaybackStatus=Stopped; "
                                     "Metadata=; CanPause=false;"});
  EXPECT_EQ(Property(kPlayer, "Position"), "0");
}

TEST_F(MediaPlayerTest, StoppingWithdrawsTheNameAndAStartAfterwardsShowsTheLastState) {
  PublishPlayerState(
      {.status = PlaybackStatus::Paused, .track_id = 3, .title = u"Elegy", .length_us = 1});
  StopMediaPlayer();
  EXPECT_EQ(desktop_.Run([](sd_bus* bus) { return test::NameOwner(bus, kName); }), "");
  ASSERT_TRUE(StartMediaPlayer());
  EXPECT_NE(desktop_.Run([](sd_bus* bus) { return test::NameOwner(bus, kName); }), "");
  EXPECT_EQ(Property(kPlayer, "PlaybackStatus"), "Paused");
}

TEST_F(MediaPlayerTest, WithTheNameTakenItOffersItselfAsAnInstance) {
  StopMediaPlayer();
  ASSERT_GE(desktop_.Run([](sd_bus* bus) { return sd_bus_request_name(bus, kName, 0); }), 0);
  ASSERT_TRUE(StartMediaPlayer());
  const std::string instance = std::string(kName) + ".instance" + std::to_string(getpid());
  auto identity = desktop_.Async([&](sd_bus* bus) {
    return test::PropertyText(bus, instance.c_str(), kPath, kRoot, "Identity");
  });
  ASSERT_TRUE(test::PumpUntilReady(identity));
  EXPECT_EQ(identity.get(), "Nightfold");
}

}  // namespace
}  // namespace nf::platform
