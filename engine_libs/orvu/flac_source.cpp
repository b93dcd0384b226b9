// flac_source.cpp — libFLAC underneath. Samples become sample / 2^(bits - 1); mono is doubled
// and of more channels the first two are taken. Damage ends the data where it starts: a frame
// that fails its check, lost synchronisation, a frame out of sequence or the silence libFLAC
// makes up for missing frames delivers nothing, so no sample is invented and none is moved.
// The length is what reading from the start delivers, and seeking is exact to the sample: a
// STREAMINFO total is believed only after cheap checks, otherwise the frames are counted the
// way reading takes them. A file whose first frame claims a later place is refused.
#include "engine_libs/orvu/flac_source.h"

#include <FLAC/stream_decoder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine_codes.h"

namespace nf::orvu {
namespace {

constexpr std::size_t MaxBlockFrames = 65535;  // the format's limit on a frame's block size
// Room after the last frame for an ID3v1 tag, which is not damage.
constexpr std::int64_t TrailingTagBytes = 128;
// A counted file keeps a place to start decoding from about this many samples apart.
constexpr std::int64_t IndexSpacing = 32768;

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

  bool Rewind();
  bool DecodeNextFrame();
  bool SeekWithLibFlac(std::int64_t frame);
  bool SeekFromIndex(std::int64_t frame);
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
  // Where decoding can start again: every IndexSpacing samples for a counted file, only the
  // first frame when the total was believed (libFLAC's seek serves those).
  std::vector<FrameStart> index_;
  bool total_believed_ = false;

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

FlacSource* Self(void* self) {
  return static_cast<FlacSource*>(self);
}

FLAC__StreamDecoderReadStatus FlacSource::ReadBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                    size_t* bytes, void* self) {
  ssize_t got;
  do {
    got = read(Self(self)->fd_, buffer, *bytes);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  *bytes = static_cast<size_t>(got);
  return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                  : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus FlacSource::SeekBytes(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                    void* self) {
  return lseek(Self(self)->fd_, static_cast<off_t>(offset), SEEK_SET) < 0
             ? FLAC__STREAM_DECODER_SEEK_STATUS_ERROR
             : FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus FlacSource::TellBytes(const FLAC__StreamDecoder*,
                                                    FLAC__uint64* offset, void* self) {
  const off_t at = lseek(Self(self)->fd_, 0, SEEK_CUR);
  if (at < 0) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
  *offset = static_cast<FLAC__uint64>(at);
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacSource::FileLength(const FLAC__StreamDecoder*,
                                                       FLAC__uint64* length, void* self) {
  *length = static_cast<FLAC__uint64>(Self(self)->file_size_);
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FlacSource::AtEnd(const FLAC__StreamDecoder*, void* self) {
  return lseek(Self(self)->fd_, 0, SEEK_CUR) >= Self(self)->file_size_;
}

void FlacSource::OnMetadata(const FLAC__StreamMetadata& metadata) {
  if (metadata.type == FLAC__METADATA_TYPE_STREAMINFO) {
    have_info_ = true;
    info_ = metadata.data.stream_info;
  } else if (metadata.type == FLAC__METADATA_TYPE_SEEKTABLE) {
    const FLAC__StreamMetadata_SeekTable& table = metadata.data.seek_table;
    have_point_ = false;
    for (std::uint32_t i = table.num_points; i-- > 0 && !have_point_;) {
      last_point_ = table.points[i];
      have_point_ = last_point_.sample_number != FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER &&
                    last_point_.frame_samples > 0;
    }
  }
}

FLAC__StreamDecoderWriteStatus FlacSource::OnFrame(const FLAC__Frame& frame,
                                                   const FLAC__int32* const buffer[]) {
  const FLAC__FrameHeader& header = frame.header;
  // A frame of the file comes alone. libFLAC writes silence of its own for frames missing
  // from the numbering, in the same call as the frame after them: a second frame in one call
  // shows the whole call's output to be made up.
  if (++frames_in_call_ > 1) damaged_ = true;
  if (damaged_) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;  // e.g. the silenced bad frame
  if (header.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER ||
      static_cast<std::int64_t>(header.number.sample_number) != next_sample_) {
    damaged_ = misplaced_ = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  if (header.channels == 0 || header.bits_per_sample == 0 || header.bits_per_sample > 32) {
    damaged_ = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  const std::int64_t first = next_sample_;
  const std::int64_t count = header.blocksize;
  next_sample_ += count;
  if (counting_) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;

  const std::int64_t skip = std::clamp<std::int64_t>(discard_until_ - first, 0, count);
  const std::int64_t take = dest_ ? std::min(count - skip, dest_room_ - dest_filled_) : 0;
  const float scale = std::ldexp(1.0f, -static_cast<int>(header.bits_per_sample - 1));
  const FLAC__int32* left = buffer[0];
  const FLAC__int32* right = buffer[header.channels > 1 ? 1 : 0];
  auto convert = [&](std::int64_t from, std::int64_t to, float* out) {
    for (std::int64_t i = from; i < to; ++i, out += 2) {
      out[0] = static_cast<float>(left[i]) * scale;
      out[1] = static_cast<float>(right[i]) * scale;
    }
  };
  if (take > 0) convert(skip, skip + take, dest_ + 2 * dest_filled_);
  dest_filled_ += take;
  // Never grows past its reservation (the largest FLAC block), so nothing can throw here,
  // inside libFLAC's C frames.
  pending_.resize(static_cast<std::size_t>(2 * (count - skip - take)));
  pending_at_ = 0;
  convert(skip + take, count, pending_.data());
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Back to the first frame, through the metadata again; false when that fails.
bool FlacSource::Rewind() {
  ClearFailedState();
  damaged_ = false;
  if (!FLAC__stream_decoder_reset(decoder_.get()) ||
      !FLAC__stream_decoder_process_until_end_of_metadata(decoder_.get()))
    return false;
  DropPending();
  next_sample_ = 0;
  const bool clean = !damaged_;
  damaged_ = false;
  ended_ = false;
  return clean && have_info_ &&
         (State() == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC ||
          State() == FLAC__STREAM_DECODER_END_OF_STREAM);
}

// A failed seek or an aborted frame leaves the decoder unusable until it is flushed.
bool FlacSource::ClearFailedState() {
  const FLAC__StreamDecoderState state = State();
  if (state == FLAC__STREAM_DECODER_SEEK_ERROR || state == FLAC__STREAM_DECODER_ABORTED)
    return FLAC__stream_decoder_flush(decoder_.get());
  return true;
}

std::int64_t FlacSource::DecodePosition() const {
  FLAC__uint64 position = 0;
  return FLAC__stream_decoder_get_decode_position(decoder_.get(), &position)
             ? static_cast<std::int64_t>(position)
             : -1;
}

void FlacSource::DropPending() {
  pending_.clear();
  pending_at_ = 0;
}

// The one step that reading, counting and seeking by decoding share, so that they agree on
// every frame: true when the next frame is taken. A frame is taken when it is alone in its
// call, in sequence and free of reported errors; otherwise nothing of the call is kept.
bool FlacSource::DecodeNextFrame() {
  const std::int64_t before = next_sample_;
  frames_in_call_ = 0;
  misplaced_ = false;
  const bool ok = FLAC__stream_decoder_process_single(decoder_.get());
  if (ok && !damaged_ && frames_in_call_ == 1) return true;
  if (frames_in_call_ > 0) damaged_ = true;
  next_sample_ = before;
  dest_filled_ = 0;
  DropPending();
  return false;
}

std::int64_t FlacSource::TakePending(float* out, std::int64_t frames) {
  const std::int64_t available = static_cast<std::int64_t>(pending_.size() - pending_at_) / 2;
  const std::int64_t n = std::min(available, frames);
  if (n <= 0) return 0;
  std::memcpy(out, pending_.data() + pending_at_, static_cast<std::size_t>(n) * 2 * sizeof(float));
  pending_at_ += static_cast<std::size_t>(2 * n);
  return n;
}

std::int64_t FlacSource::Read(float* out, std::int64_t frames) {
  std::int64_t done = TakePending(out, frames);
  while (done < frames && !ended_) {
    dest_ = out + 2 * done;
    dest_room_ = frames - done;
    dest_filled_ = 0;
    // No frame taken means the end, damage or a decoder failure: the data ends here either way.
    if (!DecodeNextFrame()) ended_ = true;
    dest_ = nullptr;
    done += dest_filled_;
  }
  return done;
}

// libFLAC's own seek (seek table or bisection), which hands over the target frame from the
// target sample on. Used only where the frames were not counted.
bool FlacSource::SeekWithLibFlac(std::int64_t frame) {
  if (!ClearFailedState()) return false;
  next_sample_ = frame;
  frames_in_call_ = 0;
  const bool ok =
      FLAC__stream_decoder_seek_absolute(decoder_.get(), static_cast<FLAC__uint64>(frame));
  return ok && !damaged_ && frames_in_call_ == 1 && pending_.size() > pending_at_;
}

// Decodes from the last index entry at or before the target and drops what lies before it:
// the same frames that reading from the start takes, from a known frame start on.
bool FlacSource::SeekFromIndex(std::int64_t frame) {
  const auto after = std::upper_bound(
      index_.begin(), index_.end(), frame,
      [](std::int64_t sample, const FrameStart& start) { return sample < start.sample; });
  if (after == index_.begin()) return false;
  const FrameStart& start = *(after - 1);
  if (lseek(fd_, static_cast<off_t>(start.byte), SEEK_SET) < 0 ||
      !FLAC__stream_decoder_flush(decoder_.get()))
    return false;
  next_sample_ = start.sample;
  discard_until_ = frame;
  while (pending_.size() == pending_at_ && DecodeNextFrame()) {
  }
  discard_until_ = 0;
  return !damaged_ && pending_.size() > pending_at_;
}

bool FlacSource::Seek(std::int64_t frame) {
  DropPending();
  damaged_ = false;
  ended_ = false;
  if (frame >= length_) {  // at the end: nothing to decode, only reads of 0 follow
    ended_ = true;
    next_sample_ = frame;
    return frame == length_;
  }
  if (total_believed_ && SeekWithLibFlac(frame)) return true;
  DropPending();
  damaged_ = false;
  return SeekFromIndex(frame);
}

std::int64_t FlacSource::FilePosition() const {
  return DecodePosition();
}

// Whether the file's frames can hold `total` samples, by STREAMINFO's own limits on block and
// frame sizes: at least the fewest frames that hold them, and no more bytes than the most
// frames can fill (and a trailing tag). Failing either, the total cannot be the file's.
bool FlacSource::SizeCanHold(std::int64_t total) const {
  const std::int64_t bytes = file_size_ - first_frame_byte_;
  const std::int64_t largest_block = info_.max_blocksize ? info_.max_blocksize : MaxBlockFrames;
  // The smallest frame the format allows: a 6-byte header, a byte a channel, the CRC.
  const std::int64_t smallest_frame =
      info_.min_framesize ? info_.min_framesize : 6 + static_cast<std::int64_t>(info_.channels) + 2;
  if (bytes < ((total - 1) / largest_block + 1) * smallest_frame) return false;
  // Every block but the last holds at least min_blocksize samples.
  if (info_.min_blocksize == 0 || info_.max_framesize == 0) return true;
  const std::int64_t most_frames = (total - 1) / info_.min_blocksize + 1;
  return bytes <= most_frames * info_.max_framesize + TrailingTagBytes;
}

// Where the seek table's last point says a frame starts, a frame of that number must start: a
// frame lost or added anywhere before it moves it. One frame decoded.
bool FlacSource::SeekPointHolds(std::int64_t total) {
  if (!have_point_ || last_point_.sample_number == 0) return true;  // the first frame is checked
  if (last_point_.sample_number >= static_cast<std::uint64_t>(total) ||
      last_point_.stream_offset >= static_cast<std::uint64_t>(file_size_ - first_frame_byte_))
    return false;
  if (lseek(fd_, first_frame_byte_ + static_cast<off_t>(last_point_.stream_offset), SEEK_SET) < 0 ||
      !FLAC__stream_decoder_flush(decoder_.get()))
    return false;
  next_sample_ = static_cast<std::int64_t>(last_point_.sample_number);
  counting_ = true;
  const bool taken = DecodeNextFrame();
  counting_ = false;
  return taken;
}

// The frame that holds the total's last sample must end exactly there.
bool FlacSource::LastSampleDecodes(std::int64_t total) {
  return SeekWithLibFlac(total - 1) && pending_.size() - pending_at_ == 2;
}

// Decodes the whole file as reading does and counts what it takes, noting where to start
// again for seeking.
std::int64_t FlacSource::CountFrames() {
  index_.clear();
  if (!Rewind()) return 0;
  counting_ = true;
  for (;;) {
    const FrameStart start{next_sample_, DecodePosition()};
    if (start.byte < 0 || !DecodeNextFrame()) break;
    if (index_.empty() || start.sample - index_.back().sample >= IndexSpacing)
      index_.push_back(start);
  }
  counting_ = false;
  return next_sample_;
}

std::int32_t FlacSource::Open(OpenedFlac& opened) {
  // Only a FLAC stream (perhaps behind an ID3v2 tag) is handed to libFLAC, which would otherwise
  // search a whole foreign file for a frame.
  char magic[4] = {};
  struct stat status {};
  if (pread(fd_, magic, sizeof magic, 0) != sizeof magic ||
      (std::memcmp(magic, "fLaC", 4) != 0 && std::memcmp(magic, "ID3", 3) != 0) ||
      fstat(fd_, &status) != 0)
    return engine::EngineErrorFileFormat;
  file_size_ = status.st_size;

  pending_.reserve(2 * MaxBlockFrames);
  decoder_.reset(FLAC__stream_decoder_new());
  if (!decoder_) return engine::EngineErrorMemory;
  FLAC__stream_decoder_set_md5_checking(decoder_.get(), false);
  FLAC__stream_decoder_set_metadata_respond(decoder_.get(), FLAC__METADATA_TYPE_SEEKTABLE);
  const FLAC__StreamDecoderInitStatus init = FLAC__stream_decoder_init_stream(
      decoder_.get(), ReadBytes, SeekBytes, TellBytes, FileLength, AtEnd,
      [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
         void* self) { return Self(self)->OnFrame(*frame, buffer); },
      [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self) {
        Self(self)->OnMetadata(*metadata);
      },
      [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self) {
        Self(self)->damaged_ = true;
      },
      this);
  if (init == FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR)
    return engine::EngineErrorMemory;
  if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) return engine::EngineErrorFileFormat;
  if (!Rewind() || info_.sample_rate == 0 || info_.channels == 0 || info_.channels > 8 ||
      info_.bits_per_sample < 4 || info_.bits_per_sample > 32)
    return engine::EngineErrorFileFormat;
  first_frame_byte_ = DecodePosition();

  // The total is believed when the file's size can hold it, its last sample decodes (a file
  // cut short is not believed), the seek table's last point holds and the first frame is
  // frame 0; the frames are counted otherwise. Damage that changes none of these (a frame
  // failing its CRC, a frame numbered wrongly in place of another) is met by reading only,
  // and the data ends there.
  const auto total = static_cast<std::int64_t>(info_.total_samples);
  const bool total_fits = total > 0 && first_frame_byte_ >= 0 && SizeCanHold(total) &&
                          LastSampleDecodes(total) && SeekPointHolds(total);
  if (!Rewind()) return engine::EngineErrorFileFormat;
  // The first frame stays decoded for the first read.
  const bool first_decodes = DecodeNextFrame();
  // A whole first frame that claims a later place: the start of the stream is missing, and
  // what remains has no place from sample 0 on.
  if (!first_decodes && misplaced_ && frames_in_call_ == 1) return engine::EngineErrorFileFormat;
  total_believed_ = first_decodes && total_fits;
  if (total_believed_) {
    length_ = total;
    index_.assign(1, FrameStart{0, first_frame_byte_});
  } else {
    length_ = CountFrames();
    if (!Rewind()) return engine::EngineErrorFileFormat;
  }

  opened.rate = info_.sample_rate;
  opened.frames = length_;
  return engine::EngineOk;
}

}  // namespace

const OrvoSourceOps FlacSourceOps = {
    [](void* source, float* out, std::int64_t frames) { return Self(source)->Read(out, frames); },
    [](void* source, std::int64_t frame) -> std::int32_t { return Self(source)->Seek(frame); },
    [](void* source) { return Self(source)->FilePosition(); },
    [](void* source) { delete Self(source); },
};

std::int32_t OpenFlacSource(int fd, OpenedFlac& opened) {
  std::unique_ptr<FlacSource> source;
  try {
    source = std::make_unique<FlacSource>(fd);
  } catch (...) {
    close(fd);
    throw;
  }
  const std::int32_t code = source->Open(opened);
  if (code == engine::EngineOk) opened.source = source.release();
  return code;
}

}  // namespace nf::orvu
