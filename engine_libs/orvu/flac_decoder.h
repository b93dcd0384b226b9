// flac_decoder.h — the FLAC frame source of orvu.dll: its reading and seeking (flac_source.cpp)
// and its opening checks (flac_open.cpp).
//
// libFLAC underneath. Samples become sample / 2^(bits - 1); mono is doubled and of more channels
// the first two are taken. The length is what reading from the start delivers, and seeking is
// exact to the sample, in either of two ways:
// - A STREAMINFO total is believed, after cheap checks, for a stream of fixed-size blocks. Such
//   a stream is read in cells of one block, each holding the frame that starts there: frames in
//   sequence are taken as they come, and where the sequence breaks (a frame that fails its check,
//   lost synchronisation, a missing, copied or misplaced frame) the next cell is sought on its
//   own, through libFLAC's seek, and is silence when its frame cannot be had whole and clean. A
//   seek to a cell not read yet finds it the same way. Where each cell came from is kept, and
//   every later read of it decodes it from there again: so reading from the start and reading
//   after a seek agree in any order, damage costs only its own cells, and every later sample
//   keeps its place.
// - Otherwise the frames are counted the way reading takes them, and damage ends the data where
//   it starts: no sample is invented and none is moved.
// A file whose first frame claims a later place is refused.
#pragma once

#include <FLAC/stream_decoder.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine_libs/orvu/flac_source.h"

namespace nf::orvu {

inline constexpr std::size_t MaxBlockFrames = 65535;  // the format's limit on a frame's block size
// Room after the last frame for an ID3v1 tag, which is not damage.
inline constexpr std::int64_t TrailingTagBytes = 128;
// A counted file keeps a place to start decoding from about this many samples apart.
inline constexpr std::int64_t IndexSpacing = 32768;

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

class FlacSource {
 public:
  explicit FlacSource(int fd) : fd_(fd) {}
  ~FlacSource() {
    decoder_.reset();
    close(fd_);
  }
  FlacSource(const FlacSource&) = delete;
  FlacSource& operator=(const FlacSource&) = delete;

  std::int32_t Open(OpenedFlac& opened);
  std::int64_t Read(float* out, std::int64_t frames);
  bool Seek(std::int64_t frame);
  std::int64_t FilePosition() const;

 private:
  // A frame's first sample and the byte where the frame starts in the file.
  struct FrameStart {
    std::int64_t sample;
    std::int64_t byte;
  };

  // Cells that are decoded one after the other from one place in the file, or are silence.
  struct Run {
    std::int64_t end;  // the sample after its last cell
    bool silent;       // their frames could not be had
    // Frame starts where decoding begins again inside it, the first at its start.
    std::vector<FrameStart> points;
  };
  using Runs = std::map<std::int64_t, Run>;  // by first sample

  bool Rewind();
  bool DecodeNextFrame();
  bool SeekWithLibFlac(std::int64_t frame);
  bool SeekFromIndex(std::int64_t frame);
  std::int64_t ReadCells(float* out, std::int64_t frames);
  bool SeekCells(std::int64_t frame);
  Runs::iterator RunAt(std::int64_t sample);
  void StartRun(std::int64_t cell);
  bool EnterRun(std::int64_t start, std::int64_t frame);
  void ExtendRun(std::int64_t frame_start, std::int64_t byte);
  std::int64_t FrameStartBefore(std::int64_t end, std::int64_t number) const;
  bool SizeCanHold(std::int64_t total) const;
  bool SeekPointHolds(std::int64_t total);
  bool LastSampleDecodes(std::int64_t total);
  std::int64_t CountFrames();
  std::int64_t DecodePosition() const;
  void DropPending();
  std::int64_t TakePending(float* out, std::int64_t frames);
  bool ClearFailedState();
  FLAC__StreamDecoderState State() const { return FLAC__stream_decoder_get_state(decoder_.get()); }

  FLAC__StreamDecoderWriteStatus OnFrame(const FLAC__Frame& frame,
                                         const FLAC__int32* const buffer[]);
  void OnMetadata(const FLAC__StreamMetadata& metadata);

  static FLAC__StreamDecoderReadStatus ReadBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                 size_t* bytes, void* self);
  static FLAC__StreamDecoderSeekStatus SeekBytes(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                 void* self);
  static FLAC__StreamDecoderTellStatus TellBytes(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                 void* self);
  static FLAC__StreamDecoderLengthStatus FileLength(const FLAC__StreamDecoder*,
                                                    FLAC__uint64* length, void* self);
  static FLAC__bool AtEnd(const FLAC__StreamDecoder*, void* self);

  int fd_;
  std::int64_t file_size_ = 0;
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder_;

  bool have_info_ = false;
  FLAC__StreamMetadata_StreamInfo info_{};  // info_.total_samples is 0 when unknown
  std::int64_t first_frame_byte_ = 0;
  // The seek table's last point, its byte counted from the first frame, when there is one.
  bool have_point_ = false;
  FLAC__StreamMetadata_SeekPoint last_point_{};
  std::int64_t length_ = 0;
  // A counted file: where decoding can start again, about every IndexSpacing samples.
  std::vector<FrameStart> index_;
  // The block size when the total was believed and the stream is read by cells, else 0.
  std::int64_t cell_ = 0;
  // Read by cells: every cell decoded so far, and the run the decoder is in (-1: none).
  Runs runs_;
  std::int64_t run_ = -1;

  // The request being filled by the frame callback; null while seeking or scanning.
  float* dest_ = nullptr;
  std::int64_t dest_room_ = 0;
  std::int64_t dest_filled_ = 0;
  // Frames decoded beyond a request (or the first frame after a seek), interleaved stereo.
  std::vector<float> pending_;
  std::size_t pending_at_ = 0;      // in floats
  std::int64_t next_sample_ = 0;    // the sample number the next frame must start at
  std::int64_t discard_until_ = 0;  // while seeking by decoding: samples before it are dropped
  bool counting_ = false;           // frames are only checked and counted, not converted
  int frames_in_call_ = 0;          // frames written during the current call into libFLAC
  bool misplaced_ = false;          // that call's frame was whole but numbered elsewhere
  bool damaged_ = false;            // damage was met: nothing more is delivered
  bool ended_ = false;
};

inline FlacSource* Self(void* self) {
  return static_cast<FlacSource*>(self);
}

}  // namespace nf::orvu
