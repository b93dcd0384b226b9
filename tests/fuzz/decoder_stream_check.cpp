// decoder_stream_check.cpp — the libraries are linked into the target and called through the
// program's own table of bound functions; the input reaches them as a memory file opened by name.
#include "tests/fuzz/decoder_stream_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/decoder_engine.h"
#include "tests/fuzz/linked_decoder.h"
#include "tests/fuzz/promise.h"

namespace nf::fuzz {
namespace {
using namespace engine;
using Bytes = std::vector<std::uint8_t>;

// Decoded bytes up to which every position is checked against a whole reading; a longer stream
// is read once without being kept, up to ReadLimit, so that one input stays well under a second.
constexpr std::int64_t ExactLimit = std::int64_t{4} << 20;
constexpr std::int64_t ReadLimit = std::int64_t{64} << 20;
constexpr int Positions = 4;

const DecoderEngine& Engine() {
  return LinkedDecoder();
}

// The input as a file the libraries open by name: one memory file, rewritten for each input.
const std::u16string& InputFile(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("nightfold-fuzz-input", MFD_CLOEXEC);
  static const std::u16string path = [] {
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    return std::u16string(name.begin(), name.end());
  }();
  const bool written = fd >= 0 && ftruncate(fd, 0) == 0 &&
                       (size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  if (!written) Broken("the input can be written to a memory file", fd, errno);
  return path;
}

// 32-bit values taken from the input's last bytes, backwards and round again: mutating the tail
// moves the positions and read sizes while the file stays the whole input.
class Choices {
 public:
  Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t Next() {
    std::uint32_t value = 0;
    for (int b = 0; b < 4 && size_ > 0; ++b, ++taken_)
      value |= std::uint32_t{data_[size_ - 1 - taken_ % size_]} << (8 * b);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t taken_ = 0;
};

// From a byte to 64 KiB a call; odd sizes end reads inside frames.
std::int32_t ReadSize(std::uint32_t choice) {
  return static_cast<std::int32_t>(1 + choice % 65536);
}

// Calls Orvo_ChannelGetData `chunk` bytes at a time until the data ends or `limit` bytes came,
// handing each piece to `take`. Returns the bytes delivered.
template <typename Take>
std::int64_t ReadOn(std::uint32_t handle, std::int32_t chunk, std::int64_t limit, Take take) {
  const DecoderEngine& orvo = Engine();
  Bytes buffer(static_cast<std::size_t>(chunk));
  std::int64_t delivered = 0;
  while (delivered < limit) {
    const std::int32_t got = orvo.Orvo_ChannelGetData(handle, buffer.data(), chunk);
    Expect(got >= 0 && got <= chunk, "a read gives from 0 to the bytes asked", got, chunk);
    take(buffer.data(), got);
    delivered += got;
    if (got < chunk) {
      Expect(orvo.Orvo_ChannelGetData(handle, buffer.data(), chunk) == 0,
             "a read after a short read gives 0", delivered);
      break;
    }
  }
  return delivered;
}

Bytes ReadRest(std::uint32_t handle, std::int32_t chunk) {
  Bytes all;
  ReadOn(handle, chunk, ExactLimit + chunk, [&](const std::uint8_t* piece, std::int32_t n) {
    all.insert(all.end(), piece, piece + n);
  });
  return all;
}

void ExpectPosition(std::uint32_t handle, std::int64_t position) {
  const DecoderEngine& orvo = Engine();
  Expect(orvo.Orvo_ChannelSetPosition(handle, position, OrvoPosByte) == 1,
         "a position within the length is taken", position);
  Expect(orvo.Orvo_ChannelGetPosition(handle, OrvoPosByte) == position,
         "the position is where it was set", position);
}

// A short stream: every position against the whole reading from the start.
void CheckExactly(std::uint32_t handle, std::int64_t length, Choices& choices) {
  const Bytes whole = ReadRest(handle, ReadSize(choices.Next()));
  Expect(static_cast<std::int64_t>(whole.size()) == length,
         "reading from the start delivers the length", static_cast<std::int64_t>(whole.size()),
         length);
  for (int i = 0; i < Positions; ++i) {
    const std::int64_t position = choices.Next() % (length + 1);
    ExpectPosition(handle, position);
    const Bytes rest = ReadRest(handle, ReadSize(choices.Next()));
    const auto from = whole.begin() + position;
    Expect(rest.size() == whole.size() - static_cast<std::size_t>(position),
           "after a position, reading delivers the rest of the length", position,
           static_cast<std::int64_t>(rest.size()));
    const auto differ = std::mismatch(rest.begin(), rest.end(), from).first;
    Expect(differ == rest.end(), "after a position, the bytes are those of reading from the start",
           position, differ - rest.begin());
  }
}

// A long stream: read once (up to ReadLimit), then a little after each position.
void CheckLong(std::uint32_t handle, std::int64_t length, Choices& choices) {
  const std::int64_t delivered = ReadOn(handle, 1 << 20, ReadLimit, [](auto, auto) {});
  Expect(delivered == std::min(length, ReadLimit), "reading from the start delivers the length",
         delivered, length);
  for (int i = 0; i < Positions; ++i) {
    const std::int64_t position =
        (std::int64_t{choices.Next()} << 8 | choices.Next()) % (length + 1);
    ExpectPosition(handle, position);
    const std::int32_t chunk = ReadSize(choices.Next());
    const std::int64_t got = ReadOn(handle, chunk, chunk, [](auto, auto) {});
    Expect(got == std::min<std::int64_t>(chunk, length - position),
           "after a position, reading delivers the rest of the length", position, got);
  }
}

}  // namespace

void CheckDecoderStream(Opener opener, const std::uint8_t* data, std::size_t size) {
  const DecoderEngine& orvo = Engine();
  const auto create =
      opener == Opener::Flac ? orvo.Orvo_FLAC_StreamCreateFile : orvo.Orvo_StreamCreateFile;
  const std::uint32_t handle = create(0, InputFile(data, size).c_str(), 0, 0, OrvoPlayFlags);
  if (handle == 0) {
    const std::int32_t code = orvo.Orvo_ErrorGetCode();
    Expect(code != EngineOk, "a refused file leaves an error code", code);
    return;
  }
  Expect(orvo.Orvo_ErrorGetCode() == EngineOk, "an opened file leaves no error code");

  const std::int64_t length = orvo.Orvo_ChannelGetLength(handle, OrvoPosByte);
  Expect(length >= 0 && length % 8 == 0, "the length is whole frames", length);
  float rate = 0;
  Expect(orvo.Orvo_ChannelGetAttribute(handle, OrvoAttribFreq, &rate) == 1 && rate > 0,
         "the rate is known", static_cast<std::int64_t>(rate));

  Choices choices(data, size);
  if (length <= ExactLimit) {
    CheckExactly(handle, length, choices);
  } else {
    CheckLong(handle, length, choices);
  }
  Expect(orvo.Orvo_ChannelSetPosition(handle, length + 1, OrvoPosByte) == 0,
         "a position past the end is refused", length);
  orvo.Orvo_StreamGetFilePosition(handle, OrvoPosByte);  // any answer, but no crash

  // A stop ends the data until the next position.
  ExpectPosition(handle, 0);
  Expect(orvo.Orvo_ChannelStop(handle) == 1, "a stream stops");
  std::uint8_t byte = 0;
  Expect(orvo.Orvo_ChannelGetData(handle, &byte, 1) == 0, "a stopped stream gives 0");
  Expect(orvo.Orvo_StreamFree(handle) == 1, "an open stream is freed");
}

}  // namespace nf::fuzz
