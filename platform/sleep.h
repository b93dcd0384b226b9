// sleep.h — the program's one way to pause. Every specified pause goes through SleepMs, so tests
// can run the pauses on a virtual clock that costs no real time (platform/testing.h).
#pragma once

#include <cstdint>

namespace nf::platform {

void SleepMs(std::uint32_t ms);

}  // namespace nf::platform
