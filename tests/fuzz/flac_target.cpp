// flac_target.cpp — FLAC files through the plug-in orvu.dll, whose streams orvo.dll serves.
#include "tests/fuzz/decoder_stream_check.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nf::fuzz::CheckDecoderStream(nf::fuzz::Opener::Flac, data, size);
  return 0;
}
