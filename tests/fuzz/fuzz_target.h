// fuzz_target.h — the one entry point every fuzz target defines, as libFuzzer calls it: one input,
// whole, per call. The fuzzer and the test command's replay call it the same way.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
