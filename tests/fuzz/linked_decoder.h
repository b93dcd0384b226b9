// linked_decoder.h — the decoder engine's own code linked into a fuzz target (not loaded from a
// library), as a table of the program's bound functions: the calls the program makes, with
// every edge of them instrumented for the fuzzer.
#pragma once

#include "engine/decoder_engine.h"

namespace nf::fuzz {

const engine::DecoderEngine& LinkedDecoder();

}  // namespace nf::fuzz
