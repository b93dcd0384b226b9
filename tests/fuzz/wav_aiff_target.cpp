// wav_aiff_target.cpp — WAV and AIFF files through orvo.dll's own opener.
#include "tests/fuzz/decoder_stream_check.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nf::fuzz::CheckDecoderStream(nf::fuzz::Opener::WavAiff, data, size);
  return 0;
}
