// fake_decoder.cpp — the synthetic decoder engine.
#include "tests/support/fake_decoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/decoder_engine.h"

namespace nf::test {
namespace {

struct Stream {
  std::u16string path;
  std::int64_t position = 0;
  bool stopped = false;
};

struct State {
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::u16string, FakeTrack> tracks;
  std::map<std::u16string, int> refused;  // opens refused so far, by path
  std::map<std::uint32_t, Stream> streams;
  std::uint32_t last_handle = 0;
  int holding = 0;
  int holds_ended = 0;  // EndHolds calls so far
  std::vector<FakeDecoderCall> calls;
};

State state;
FakeDecoder decoder;
thread_local std::int32_t last_code = 0;  // per thread, as the engine keeps it

std::uint64_t Mix(std::uint64_t z) {  // splitmix64's finaliser
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t FrameWord(std::uint64_t seed, std::int64_t frame) {
  return Mix(seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(frame));
}

template <typename T>
T Log(FakeDecoderCall call, T result) {
  call.result = static_cast<std::int64_t>(result);
  state.calls.push_back(std::move(call));
  return result;
}

template <typename T>
T Fail(std::int32_t code, T result) {
  last_code = code;
  return result;
}

template <typename T>
T Succeed(T result) {
  last_code = 0;
  return result;
}

std::uint32_t Create(const char* name, const void* file) {
  std::lock_guard hold(state.lock);
  const std::u16string path = static_cast<const char16_t*>(file);
  FakeDecoderCall call{name, path};
  const auto found = state.tracks.find(path);
  if (found == state.tracks.end()) return Log(call, Fail(2, 0u));
  const FakeTrack& track = found->second;
  int& refused = state.refused[path];
  if (track.refusals < 0 || refused < track.refusals) {
    ++refused;
    return Log(call, Fail(track.refusal_code, 0u));
  }
  const std::uint32_t handle = ++state.last_handle;
  state.streams[handle] = Stream{path};
  call.handle = handle;
  return Log(call, Succeed(handle));
}

std::int32_t GetData(std::uint32_t handle, void* buffer, std::int32_t length) {
  std::unique_lock hold(state.lock);
  FakeDecoderCall call{"Orvo_ChannelGetData", {}, handle, length};
  auto found = state.streams.find(handle);
  if (found == state.streams.end() || length < 0) return Log(call, Fail(20, -1));
  if (found->second.stopped) return Log(call, Succeed(0));
  const FakeTrack track = state.tracks[found->second.path];
  const std::int64_t end =
      track.data_end >= 0 ? std::min(track.data_end, track.length) : track.length;
  std::int64_t position = found->second.position;
  std::int64_t count = std::clamp<std::int64_t>(end - position, 0, length);
  if (track.fails_at >= 0 && position + count > track.fails_at) return Log(call, Fail(-1, -1));
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (track.holds_at >= 0 && position <= track.holds_at && track.holds_at < position + count) {
    // A long decode: what lies before the hold comes out, the rest only if nothing stops it.
    const std::int64_t before = track.holds_at - position;
    FillPattern(track.seed, position, out, before);
    ++state.holding;
    state.changed.notify_all();
    const int ended = state.holds_ended;
    state.changed.wait(hold, [&] {
      if (state.holds_ended != ended) return true;
      if (track.deaf_hold) return false;
      const auto again = state.streams.find(handle);
      return again == state.streams.end() || again->second.stopped;
    });
    --state.holding;
    found = state.streams.find(handle);
    if (found != state.streams.end()) found->second.position = position + before;
    return Log(call, Succeed(static_cast<std::int32_t>(before)));
  }
  FillPattern(track.seed, position, out, count);
  found->second.position = position + count;
  return Log(call, Succeed(static_cast<std::int32_t>(count)));
}

std::int32_t Note(const char* name, std::int64_t value = 0) {
  std::lock_guard hold(state.lock);
  return Log(FakeDecoderCall{name, {}, 0, value}, Succeed(1));
}

void Bind() {
  auto& table = engine::decoder_engine;
  table = engine::DecoderEngine{};
  table.Orvo_ErrorGetCode = []() -> std::int32_t { return last_code; };
  table.Orvo_Init = [](std::int32_t, std::uint32_t rate, std::uint32_t, void*,
                       const void*) -> std::int32_t { return Note("Orvo_Init", rate); };
  table.Orvo_Free = []() -> std::int32_t {
    {
      std::lock_guard hold(state.lock);
      state.streams.clear();
      state.changed.notify_all();
    }
    return Note("Orvo_Free");
  };
  table.Orvo_SetDevice = [](std::uint32_t device) -> std::int32_t {
    return Note("Orvo_SetDevice", device);
  };
  table.Orvo_SetConfig = [](std::uint32_t option, std::uint32_t) -> std::int32_t {
    return Note("Orvo_SetConfig", option);
  };
  table.Orvo_StreamCreateFile = [](std::int32_t, const void* file, std::uint64_t, std::uint64_t,
                                   std::uint32_t) { return Create("Orvo_StreamCreateFile", file); };
  table.Orvo_FLAC_StreamCreateFile = [](std::int32_t, const void* file, std::uint64_t,
                                        std::uint64_t, std::uint32_t) {
    return Create("Orvo_FLAC_StreamCreateFile", file);
  };
  table.Orvo_ChannelGetData = GetData;
  table.Orvo_ChannelGetLength = [](std::uint32_t handle, std::uint32_t) -> std::int64_t {
    std::lock_guard hold(state.lock);
    FakeDecoderCall call{"Orvo_ChannelGetLength", {}, handle};
    const auto found = state.streams.find(handle);
    if (found == state.streams.end()) return Log(call, Fail(20, std::int64_t{-1}));
    return Log(call, Succeed(state.tracks[found->second.path].length));
  };
  table.Orvo_ChannelGetPosition = [](std::uint32_t handle, std::uint32_t) -> std::int64_t {
    std::lock_guard hold(state.lock);
    FakeDecoderCall call{"Orvo_ChannelGetPosition", {}, handle};
    const auto found = state.streams.find(handle);
    if (found == state.streams.end()) return Log(call, Fail(20, std::int64_t{-1}));
    return Log(call, Succeed(found->second.position));
  };
  table.Orvo_ChannelSetPosition = [](std::uint32_t handle, std::int64_t position,
                                     std::uint32_t) -> std::int32_t {
    std::lock_guard hold(state.lock);
    FakeDecoderCall call{"Orvo_ChannelSetPosition", {}, handle, position};
    const auto found = state.streams.find(handle);
    if (found == state.streams.end()) return Log(call, Fail(20, 0));
    found->second.position = position;
    found->second.stopped = false;
    return Log(call, Succeed(1));
  };
  table.Orvo_ChannelSetDevice = [](std::uint32_t handle, std::uint32_t device) -> std::int32_t {
    std::lock_guard hold(state.lock);
    FakeDecoderCall call{"Orvo_ChannelSetDevice", {}, handle, device};
    if (!state.streams.contains(handle)) return Log(call, Fail(20, 0));
    return Log(call, Succeed(1));
  };
  table.Orvo_ChannelStop = [](std::uint32_t handle) -> std::int32_t {
    std::lock_guard hold(state.lock);
    FakeDecoderCall call{"Orvo_ChannelStop", {}, handle};
    const auto found = state.streams.find(handle);
    if (found == state.streams.end()) return Log(call, Fail(20, 0));
    found->second.stopped = true;
    state.changed.notify_all();
    return Log(call, Succeed(1));
  };
  table.Orvo_StreamFree = [](std::uint32_t handle) -> std::int32_t {
    std::lock_guard hold(state.lock);
    FakeDecoderCall call{"Orvo_StreamFree", {}, handle};
    if (state.streams.erase(handle) == 0) return Log(call, Fail(20, 0));
    state.changed.notify_all();
    return Log(call, Succeed(1));
  };
}

}  // namespace

void FillPattern(std::uint64_t seed, std::int64_t offset, std::uint8_t* out, std::int64_t count) {
  std::int64_t done = 0;
  // Whole frames a word at a time; the ragged ends byte by byte below.
  if (offset % 8 == 0) {
    for (; done + 8 <= count; done += 8) {
      const std::uint64_t word = FrameWord(seed, (offset + done) / 8);
      std::memcpy(out + done, &word, 8);
    }
  }
  while (done < count) {
    const std::int64_t at = offset + done;
    const std::uint64_t word = FrameWord(seed, at / 8);
    const std::int64_t within = at % 8;
    const std::int64_t n = std::min<std::int64_t>(8 - within, count - done);
    std::memcpy(out + done, reinterpret_cast<const std::uint8_t*>(&word) + within,
                static_cast<std::size_t>(n));
    done += n;
  }
}

std::uint8_t PatternByte(std::uint64_t seed, std::int64_t offset) {
  const std::uint64_t word = FrameWord(seed, offset / 8);
  return static_cast<std::uint8_t>(word >> (8 * (offset % 8)));
}

void FakeDecoder::AddTrack(const std::u16string& path, const FakeTrack& track) {
  std::lock_guard hold(state.lock);
  state.tracks[path] = track;
}

std::vector<FakeDecoderCall> FakeDecoder::Calls() {
  std::lock_guard hold(state.lock);
  return state.calls;
}

std::size_t FakeDecoder::Count(std::string_view name) {
  std::lock_guard hold(state.lock);
  // "create" counts both create calls.
  return static_cast<std::size_t>(
      std::count_if(state.calls.begin(), state.calls.end(), [&](const auto& call) {
        return call.name == name ||
               (name == "create" && call.name.find("CreateFile") != std::string::npos);
      }));
}

std::size_t FakeDecoder::OpenStreams() {
  std::lock_guard hold(state.lock);
  return state.streams.size();
}

bool FakeDecoder::WaitForHold(std::chrono::milliseconds limit) {
  std::unique_lock hold(state.lock);
  return state.changed.wait_for(hold, limit, [] { return state.holding > 0; });
}

void FakeDecoder::EndHolds() {
  std::lock_guard hold(state.lock);
  ++state.holds_ended;
  state.changed.notify_all();
}

FakeDecoder& BindFakeDecoder() {
  {
    std::lock_guard hold(state.lock);
    state.tracks.clear();
    state.refused.clear();
    state.streams.clear();
    state.calls.clear();
    state.last_handle = 0;
  }
  Bind();
  return decoder;
}

}  // namespace nf::test
