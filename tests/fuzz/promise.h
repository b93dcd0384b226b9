// promise.h — how a fuzz target checks what the code under test promises: a broken promise
// prints what was promised, with two numbers that help to see why, and aborts, which the fuzzer
// keeps as a finding and the replay reports as a failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace nf::fuzz {

[[noreturn]] inline void Broken(const char* promise, std::int64_t a = 0, std::int64_t b = 0) {
  std::fprintf(stderr, "broken promise: %s (%lld, %lld)\n", promise, static_cast<long long>(a),
               static_cast<long long>(b));
  std::abort();
}

inline void Expect(bool holds, const char* promise, std::int64_t a = 0, std::int64_t b = 0) {
  if (!holds) Broken(promise, a, b);
}

}  // namespace nf::fuzz
