// stream_tracking.h — watches the streams the program opens through the bound decoder table:
// which create call, which path and flags, and whether each stream was freed again. It wraps
// whatever is bound (the real libraries or a stand-in), so the decoding stays real.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nf::test {

struct StreamOpen {
  std::string call;  // "file" (Orvo_StreamCreateFile) or "flac" (Orvo_FLAC_StreamCreateFile)
  std::u16string path;
  std::uint32_t flags = 0;
  std::uint32_t handle = 0;  // 0: the open failed
};

// Wraps the create and free calls of nf::engine::decoder_engine as bound now.
void TrackStreams();
// The opens since tracking began or since last taken, in order.
std::vector<StreamOpen> TakeStreamOpens();
// Streams opened (a handle other than 0) and not yet freed.
std::size_t LiveStreams();

// A silent mono 8-bit audio file of `frames` frames at `rate`, its kind by its extension:
// ".flac" made by the flac encoder, anything else (".wav", ".aiff", ...) by sox. Silence
// compresses to almost nothing, so long tracks cost little.
bool MakeSilentAudio(const std::filesystem::path& out, int rate, std::int64_t frames);

}  // namespace nf::test
