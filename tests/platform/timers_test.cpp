// Window timers: started from any thread, one waiting event at a time, gone once stopped.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/support/window_capture.h"

namespace nf::platform {
namespace {

constexpr int kWindow = 20;

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartOffscreenToolkit();
    ASSERT_TRUE(OpenWindow(kWindow, {0, 0, 100, 100}, u"main", WindowBorderless));
    DropPendingEvents();
  }
  void TearDown() override { StopToolkit(); }

  static int TimerEventsNow(int timer) {
    int count = 0;
    while (const auto event = WaitEvent(0))
      if (event->kind == EventKind::Timer && event->timer == timer && event->window == kWindow)
        ++count;
    return count;
  }

  // Waits (up to a limit, not for a fixed time) until an event of `timer` waits in the queue:
  // on a busy machine the timer's thread may be late by far more than its period.
  static bool EventWaits(int timer) {
    for (int i = 0; i < 10000; ++i) {
      SDL_PumpEvents();
      SDL_Event event{};
      if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT) == 1 &&
          event.user.code == timer)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST_F(Timers, ATimerStartedOnAnotherThreadReachesTheWindow) {
  std::thread starter([] { ASSERT_TRUE(AddWindowTimer(kWindow, 119, 5)); });
  starter.join();
  const auto event = WaitEvent(5000);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->kind, EventKind::Timer);
  EXPECT_EQ(event->window, kWindow);
  EXPECT_EQ(event->timer, 119);
  RemoveWindowTimer(kWindow, 119);
}

TEST_F(Timers, ABusyHandlerFindsOneEventNotABacklog) {
  ASSERT_TRUE(AddWindowTimer(kWindow, 117, 5));
  ASSERT_TRUE(EventWaits(117));
  // Many periods pass while it waits; they add nothing to it.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(TimerEventsNow(117), 1);
  ASSERT_TRUE(WaitEvent(5000).has_value());  // and it goes on firing
  RemoveWindowTimer(kWindow, 117);
}

TEST_F(Timers, AStoppedTimersWaitingEventIsDropped) {
  ASSERT_TRUE(AddWindowTimer(kWindow, 117, 5));
  ASSERT_TRUE(EventWaits(117));
  RemoveWindowTimer(kWindow, 117);
  EXPECT_EQ(TimerEventsNow(117), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(TimerEventsNow(117), 0);
}

TEST_F(Timers, TimersBelongToAnOpenWindow) {
  EXPECT_FALSE(AddWindowTimer(99, 1, 5));
  ASSERT_TRUE(AddWindowTimer(kWindow, 121, 5));
  CloseWindow(kWindow);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(WaitEvent(0).has_value());
  EXPECT_FALSE(AddWindowTimer(kWindow, 121, 5));
}

TEST_F(Timers, ThreadsStartingAndStoppingAtOnceLeaveNoTimerRunning) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        AddWindowTimer(kWindow, 200 + t, 1);
        RemoveWindowTimer(kWindow, 200 + t);
      }
    });
  for (auto& thread : threads) thread.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  while (WaitEvent(0)) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(WaitEvent(0).has_value());
}

// An event filter that counts the timer events pushed and drops the first `to_drop` of them.
struct TimerEventFilter {
  Uint32 timer_type;
  std::atomic<int> to_drop;
  std::atomic<int> seen{0};
  static int Filter(void* self, SDL_Event* event) {
    auto& filter = *static_cast<TimerEventFilter*>(self);
    if (event->type != filter.timer_type) return 1;
    ++filter.seen;
    return filter.to_drop.fetch_sub(1) > 0 ? 0 : 1;
  }
};

// Waits (up to a limit, not a pause) until the filter has seen `count` timer events.
bool SeenAtLeast(const TimerEventFilter& filter, int count) {
  for (int i = 0; i < 5000 && filter.seen < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return filter.seen >= count;
}

// The SDL event type of timer events, learnt from a probe timer's first event.
Uint32 TimerEventTypeOf(int timer) {
  EXPECT_TRUE(AddWindowTimer(kWindow, timer, 1));
  SDL_Event event{};
  Uint32 type = 0;
  for (int i = 0; i < 5000 && type == 0; ++i) {
    SDL_PumpEvents();
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_USEREVENT, SDL_LASTEVENT) == 1 &&
        event.user.code == timer)
      type = event.type;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  RemoveWindowTimer(kWindow, timer);
  return type;
}

TEST_F(Timers, ATimerWhoseEventsAreFilteredOutGoesOnFiring) {
  TimerEventFilter filter{TimerEventTypeOf(150), 3};
  ASSERT_NE(filter.timer_type, 0u);
  SDL_SetEventFilter(TimerEventFilter::Filter, &filter);  // (this empties the queue)
  testing::internal::CaptureStderr();
  ASSERT_TRUE(AddWindowTimer(kWindow, 151, 2));
  const auto event = WaitEvent(5000);
  SDL_SetEventFilter(nullptr, nullptr);
  const std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(event.has_value()) << "the timer stopped after its first event was refused";
  EXPECT_EQ(event->timer, 151);
  EXPECT_GE(filter.seen.load(), 4);
  EXPECT_EQ(logged.find("SDL_PushEvent"), std::string::npos) << "a filter's choice is no failure";
  RemoveWindowTimer(kWindow, 151);
}

TEST_F(Timers, AFullQueueStopsNoTimerAndIsLoggedOnce) {
  TimerEventFilter filter{TimerEventTypeOf(160), 0};
  ASSERT_NE(filter.timer_type, 0u);
  DropPendingEvents();
  SDL_SetEventFilter(TimerEventFilter::Filter, &filter);  // (this empties the queue)
  const Uint32 filler_type = SDL_RegisterEvents(1);
  SDL_Event filler{};
  filler.type = filler_type;
  while (SDL_PushEvent(&filler) > 0) {
  }
  testing::internal::CaptureStderr();
  ASSERT_TRUE(AddWindowTimer(kWindow, 161, 2));
  const bool refused_several = SeenAtLeast(filter, 4);
  SDL_FlushEvent(filler_type);
  const auto event = WaitEvent(5000);
  RemoveWindowTimer(kWindow, 161);
  SDL_SetEventFilter(nullptr, nullptr);
  const std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(refused_several) << filter.seen;
  ASSERT_TRUE(event.has_value()) << "the timer stopped once the full queue refused its event";
  EXPECT_EQ(event->timer, 161);
  const std::string line = "platform: SDL_PushEvent(window timer): ";
  const auto first = logged.find(line);
  ASSERT_NE(first, std::string::npos) << logged;
  EXPECT_EQ(logged.find("SDL_PushEvent", first + line.size()), std::string::npos) << "logged once\n"
                                                                                  << logged;
}

}  // namespace
}  // namespace nf::platform
