// decoder_stream_check.h — one fuzz input driven through the decoder engine's calls as the
// program drives them: opened from a file that holds the input, its length, reading to the end,
// and positions taken from the input's last bytes. Every promise the engine makes is checked on
// the way; a broken one aborts with a message, which the fuzzer counts as a crash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nf::fuzz {

enum class Opener { WavAiff, Flac };  // Orvo_StreamCreateFile or Orvo_FLAC_StreamCreateFile

// The promises checked for every stream the opener accepts: reading from the start delivers
// exactly the length, reading after a position delivers exactly the bytes that reading from the
// start gives from there, a position past the end is refused, and a read gives fewer bytes than
// asked only at the end and 0 after it. A refused file leaves an error code.
void CheckDecoderStream(Opener opener, const std::uint8_t* data, std::size_t size);

}  // namespace nf::fuzz
