// FLAC files whose frame numbering or STREAMINFO total disagrees with their frames, crafted
// byte by byte from a file the flac tool made (CRCs recomputed, so every frame is valid in
// itself). Each is either refused as damaged or read by one rule: the length is what reading
// from the start delivers, and after any position the same bytes follow as from the start.
#include <gtest/gtest.h>

#include <initializer_list>

#include "engine/decoder_engine.h"
#include "platform/platform.h"
#include "tests/support/decoder_fixtures.h"
#include "tests/support/decoder_libraries.h"

namespace nf::test {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t Block = 256;  // samples a frame
constexpr std::int64_t Frames = 4 * Block;

// The format's checksums: CRC-8 (x^8 + x^2 + x + 1) over a frame header, CRC-16
// (x^16 + x^15 + x^2 + 1) over the whole frame; both MSB first from 0.
std::uint32_t Crc(const std::uint8_t* data, std::size_t size, int bits, std::uint32_t poly) {
  const std::uint32_t top = 1u << (bits - 1);
  const std::uint32_t mask = (top << 1) - 1;
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= std::uint32_t{data[i]} << (bits - 8);
    for (int b = 0; b < 8; ++b) crc = (crc & top ? (crc << 1) ^ poly : crc << 1) & mask;
  }
  return crc;
}

std::uint32_t Crc16(const Bytes& bytes, std::size_t size) {
  return Crc(bytes.data(), size, 16, 0x8005);
}

struct Flac {
  Bytes head;  // "fLaC" and the metadata blocks
  std::vector<Bytes> frames;
};

// A frame ends where the bytes so far end in their own CRC-16 and the next sync code (or the
// end of the file) follows.
Flac Split(const Bytes& file) {
  Flac flac;
  std::size_t at = 4;
  for (bool last = false; !last;) {
    last = file.at(at) & 0x80;
    at += 4 + (std::size_t{file[at + 1]} << 16 | std::size_t{file[at + 2]} << 8 | file[at + 3]);
  }
  flac.head.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
  std::size_t start = at;
  for (std::size_t end = start + 2; end <= file.size(); ++end) {
    const bool boundary =
        end == file.size() || (end + 1 < file.size() && file[end] == 0xFF && file[end + 1] == 0xF8);
    if (!boundary) continue;
    const Bytes frame(file.begin() + static_cast<std::ptrdiff_t>(start),
                      file.begin() + static_cast<std::ptrdiff_t>(end));
    if (Crc16(frame, frame.size() - 2) !=
        (std::uint32_t{frame[frame.size() - 2]} << 8 | frame.back()))
      continue;
    flac.frames.push_back(frame);
    start = end;
  }
  EXPECT_EQ(start, file.size());
  return flac;
}

// The frame with another frame number (UTF-8 coded as the format has it) and fresh CRCs.
Bytes Renumbered(const Bytes& frame, std::uint32_t number) {
  int ones = 0;  // the coded number's length: the leading 1 bits of its first byte, or 1
  while (ones < 8 && (frame[4] & (0x80 >> ones))) ++ones;
  EXPECT_NE(ones, 1);
  const int old_size = ones == 0 ? 1 : ones;
  // Between the number and the CRC-8: an 8- or 16-bit block size and an 8- or 16-bit rate,
  // where the codes in byte 2 say so.
  const int block_code = frame[2] >> 4;
  const int rate_code = frame[2] & 0x0F;
  const int extra = (block_code == 6 ? 1 : 0) + (block_code == 7 ? 2 : 0) +
                    (rate_code == 12 ? 1 : 0) + (rate_code == 13 || rate_code == 14 ? 2 : 0);
  Bytes out(frame.begin(), frame.begin() + 4);
  if (number < 0x80) {
    out.push_back(static_cast<std::uint8_t>(number));
  } else {  // a lead byte of n 1-bits, then n - 1 bytes of 6 bits each
    int size = 2;
    while (number >= (1u << (5 * size + 1))) ++size;
    out.push_back(static_cast<std::uint8_t>(((0xFF00 >> size) & 0xFF) | number >> 6 * (size - 1)));
    for (int i = size - 2; i >= 0; --i)
      out.push_back(static_cast<std::uint8_t>(0x80 | ((number >> 6 * i) & 0x3F)));
  }
  const std::size_t rest = static_cast<std::size_t>(4 + old_size);
  for (std::size_t i = rest; i < rest + static_cast<std::size_t>(extra); ++i)
    out.push_back(frame[i]);
  out.push_back(static_cast<std::uint8_t>(Crc(out.data(), out.size(), 8, 0x07)));
  for (std::size_t i = rest + static_cast<std::size_t>(extra) + 1; i + 2 < frame.size(); ++i)
    out.push_back(frame[i]);  // the subframes
  const std::uint32_t crc16 = Crc16(out, out.size());
  out.push_back(static_cast<std::uint8_t>(crc16 >> 8));
  out.push_back(static_cast<std::uint8_t>(crc16));
  return out;
}

// The 36-bit total of STREAMINFO, which follows "fLaC" and the block's 4-byte header.
Bytes WithTotal(Bytes head, std::uint64_t total) {
  head[8 + 13] = static_cast<std::uint8_t>((head[8 + 13] & 0xF0) | (total >> 32));
  for (int b = 0; b < 4; ++b) head[8 + 14 + b] = static_cast<std::uint8_t>(total >> (24 - 8 * b));
  return head;
}

Bytes Joined(const Bytes& head, std::initializer_list<Bytes> frames) {
  Bytes file = head;
  for (const Bytes& frame : frames) file.insert(file.end(), frame.begin(), frame.end());
  return file;
}

std::vector<float> From(const std::vector<float>& all, std::int64_t frame, std::int64_t end) {
  return {all.begin() + 2 * frame, all.begin() + 2 * end};
}

TEST(FlacFraming, EachFileIsRefusedOrItsLengthAndPositionsAgreeWithReading) {
  TempFolder folder;
  const std::vector<std::int32_t> signal = SeededSignal(Frames, 2, 16, 7);
  const std::vector<float> reference = StereoFloat(signal, 2, 16);
  // Seek points at the first and third frames, as a long file has one every ten seconds.
  ASSERT_TRUE(MakeWithFlac(signal, {2, 16, 44100}, folder / "made.flac",
                           "--blocksize=256 --lax --no-padding -S 0 -S 512"));
  const Flac flac = Split(ReadBytes(folder / "made.flac"));
  ASSERT_EQ(flac.frames.size(), 4u);
  const std::vector<Bytes>& f = flac.frames;
  const Bytes& head = flac.head;
  const Bytes no_total = WithTotal(head, 0);
  const std::uint64_t twenty_seconds = 3445 * Block;  // a frame can end exactly there
  const Bytes long_total = WithTotal(head, twenty_seconds);

  struct Case {
    const char* name;
    Bytes bytes;
    std::int64_t frames;  // what reading delivers; -1 when the file is refused as damaged
  };
  const Case cases[] = {
      {"intact", Joined(head, {f[0], f[1], f[2], f[3]}), Frames},
      // The start is missing: nothing has a place from sample 0 on.
      {"numbered-from-five",
       Joined(head,
              {Renumbered(f[0], 5), Renumbered(f[1], 6), Renumbered(f[2], 7), Renumbered(f[3], 8)}),
       -1},
      {"only-the-last-frame", Joined(head, {f[3]}), -1},
      {"only-the-last-frame-of-twenty-seconds", Joined(long_total, {Renumbered(f[3], 3444)}), -1},
      // A frame missing: the data ends before the gap, not with made-up silence.
      {"gap", Joined(head, {f[0], f[2], f[3]}), Block},
      {"gap-without-total", Joined(no_total, {f[0], f[2], f[3]}), Block},
      // Of a fitting size and with the right last frame, but the seek table's point moved.
      {"gap-filled-by-a-repeat", Joined(head, {f[0], f[2], f[2], f[3]}), Block},
      {"wide-gap",
       Joined(head, {f[0], Renumbered(f[1], 100), Renumbered(f[2], 101), Renumbered(f[3], 102)}),
       Block},
      // Two frames claim one place: the data ends at the second.
      {"frame-twice", Joined(head, {f[0], f[1], f[1], f[2], f[3]}), 2 * Block},
      {"two-frames-one-place-without-total",
       Joined(no_total, {f[0], f[1], Renumbered(f[2], 1), f[3]}), 2 * Block},
      // STREAMINFO promises far more than the frames hold: the frames are counted.
      {"total-too-large", Joined(long_total, {f[0], f[1], f[2], f[3]}), Frames},
      {"total-too-large-then-gap", Joined(long_total, {f[0], f[1], f[3]}), 2 * Block},
  };

  const engine::DecoderEngine& orvo = RealDecoder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / (std::string(c.name) + ".flac");
    WriteBytes(file, c.bytes);
    const std::u16string path = platform::FromUtf8(file.string());
    const std::uint32_t handle =
        orvo.Orvo_FLAC_StreamCreateFile(0, path.c_str(), 0, 0, engine::OrvoPlayFlags);
    if (c.frames < 0) {
      EXPECT_EQ(handle, 0u);
      EXPECT_EQ(orvo.Orvo_ErrorGetCode(), engine::EngineErrorFileFormat);
      continue;
    }
    ASSERT_NE(handle, 0u) << orvo.Orvo_ErrorGetCode();
    EXPECT_EQ(orvo.Orvo_ChannelGetLength(handle, 0), c.frames * 8);
    EXPECT_EQ(FirstDifference(ReadToEnd(handle, 8 * 100 + 4), From(reference, 0, c.frames)), -1);
    // Forwards across frame edges, to the last frame and the end, then backwards.
    for (const std::int64_t frame :
         {std::int64_t{0}, std::int64_t{1}, Block - 1, Block, Block + 1, Block + 44, 2 * Block - 1,
          c.frames - 1, c.frames, Block + 1, std::int64_t{3}}) {
      if (frame > c.frames) continue;
      SCOPED_TRACE(frame);
      ASSERT_EQ(orvo.Orvo_ChannelSetPosition(handle, frame * 8, 0), 1);
      EXPECT_EQ(FirstDifference(ReadToEnd(handle, 8 * 37), From(reference, frame, c.frames)), -1);
    }
    EXPECT_EQ(orvo.Orvo_ChannelSetPosition(handle, (c.frames + 1) * 8, 0), 0);
    orvo.Orvo_StreamFree(handle);
  }
}

}  // namespace
}  // namespace nf::test
