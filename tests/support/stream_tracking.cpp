// stream_tracking.cpp — the wrapped create and free calls, and silent fixture files.
#include "tests/support/stream_tracking.h"

#include <set>
#include <utility>

#include "engine/decoder_engine.h"
#include "tests/support/decoder_fixtures.h"

namespace nf::test {
namespace {

engine::Orvo_StreamCreateFileFn real_create = nullptr;
engine::Orvo_FLAC_StreamCreateFileFn real_create_flac = nullptr;
engine::Orvo_StreamFreeFn real_free = nullptr;
std::vector<StreamOpen> opens;
std::set<std::uint32_t> live;

std::uint32_t Note(const char* call, std::uint32_t handle, const void* file, std::uint32_t flags) {
  // The program's paths are UTF-16 whenever the Unicode flag is set.
  const std::u16string path = (flags & engine::OrvoStreamUnicode) && file
                                  ? std::u16string(static_cast<const char16_t*>(file))
                                  : std::u16string();
  opens.push_back({call, path, flags, handle});
  if (handle != 0) live.insert(handle);
  return handle;
}

std::uint32_t Create(std::int32_t mem, const void* file, std::uint64_t offset, std::uint64_t length,
                     std::uint32_t flags) {
  return Note("file", real_create ? real_create(mem, file, offset, length, flags) : 0, file, flags);
}

std::uint32_t CreateFlac(std::int32_t mem, const void* file, std::uint64_t offset,
                         std::uint64_t length, std::uint32_t flags) {
  return Note("flac", real_create_flac ? real_create_flac(mem, file, offset, length, flags) : 0,
              file, flags);
}

std::int32_t Free(std::uint32_t handle) {
  live.erase(handle);
  return real_free ? real_free(handle) : 0;
}

}  // namespace

void TrackStreams() {
  engine::DecoderEngine& table = engine::decoder_engine;
  real_create = table.Orvo_StreamCreateFile;
  real_create_flac = table.Orvo_FLAC_StreamCreateFile;
  real_free = table.Orvo_StreamFree;
  table.Orvo_StreamCreateFile = Create;
  table.Orvo_FLAC_StreamCreateFile = CreateFlac;
  table.Orvo_StreamFree = Free;
  opens.clear();
  live.clear();
}

std::vector<StreamOpen> TakeStreamOpens() {
  return std::exchange(opens, {});
}

std::size_t LiveStreams() {
  return live.size();
}

bool MakeSilentAudio(const std::filesystem::path& out, int rate, std::int64_t frames) {
  if (out.extension() == ".flac") {
    // Rates above 655,350 Hz are outside the streamable subset; --lax lets the encoder write them.
    return RunTool("head -c " + std::to_string(frames) +
                   " /dev/zero | flac -s -f -0 --force-raw-format --endian=little --sign=signed "
                   "--channels=1 --bps=8 --sample-rate=" +
                   std::to_string(rate) + (rate > 655350 ? " --lax" : "") + " -o " + Quoted(out) +
                   " -");
  }
  // The rate goes with the null input: given for the output only, sox would resample.
  return RunTool("sox -r " + std::to_string(rate) + " -c 1 -n -b 8 " + Quoted(out) + " trim 0 " +
                 std::to_string(frames) + "s");
}

}  // namespace nf::test
