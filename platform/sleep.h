// sleep.h — the program's one way to pause. Every specified pause goes through SleepMs, so tests
// can run the pauses on a virtual clock that costs no real time (platform/testing.h).
#pragma once

#include <cstdint>

namespace nf::platform {

void SleepMs(std::uint32_t ms);
// A real pause of a polling loop (a thread watching shared counters), never virtual: it is not
// one of the program's timed pauses, and on the virtual clock a poll would otherwise spin.
void PollPauseMs(std::uint32_t ms);

}  // namespace nf::platform
