// fake_decoder.h — a decoder engine bound into the program's table for a test: tracks of
// synthetic decoded data, each a known pattern of any length, read instantly; a track can refuse
// its opens, end early, fail a read, or hold a read until the stream is stopped, the way a long
// decode would. Every call is logged. Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nf::test {

struct FakeTrack {
  std::int64_t length = 0;  // decoded bytes the engine reports
  std::uint64_t seed = 1;   // picks the pattern
  int refusals = 0;         // opens refused before one succeeds; -1: every one
  std::int32_t refusal_code = 41;
  std::int64_t data_end = -1;  // the data ends here, before `length`: reads give 0 from here
  std::int64_t fails_at = -1;  // a read reaching this offset fails (-1)
  std::int64_t holds_at = -1;  // a read reaching this offset waits there for a stop
  bool deaf_hold = false;      // the hold waits for EndHolds, whatever stops the stream
};

// The decoded bytes of a track with `seed`, from `offset` on: a pattern in which every 8-byte
// frame differs from its neighbours and from other seeds' frames, so a gap, a repeat or a
// shift shows.
void FillPattern(std::uint64_t seed, std::int64_t offset, std::uint8_t* out, std::int64_t count);
std::uint8_t PatternByte(std::uint64_t seed, std::int64_t offset);

struct FakeDecoderCall {
  std::string name;     // the exported name, e.g. "Orvo_ChannelGetData"
  std::u16string path;  // for the create calls
  std::uint32_t handle = 0;
  std::int64_t value = 0;  // a read's request, a position set, an Init's rate
  std::int64_t result = 0;
};

class FakeDecoder {
 public:
  // A track at `path` (a real file must be there for the program to try it: it checks that the
  // file reads before it asks the engine).
  void AddTrack(const std::u16string& path, const FakeTrack& track);
  std::vector<FakeDecoderCall> Calls();
  // Calls of that name; "create" counts both create calls.
  std::size_t Count(std::string_view name);
  // Streams created and not yet freed.
  std::size_t OpenStreams();
  // Waits (real time) until a read is holding; false when none came within `limit`.
  bool WaitForHold(std::chrono::milliseconds limit);
  // Lets every held read return, deaf ones included.
  void EndHolds();
};

// Binds the fake into the program's decoder table, with no tracks and an empty log.
FakeDecoder& BindFakeDecoder();

}  // namespace nf::test
