// flac_source.cpp — reading and seeking a FLAC file: libFLAC's callbacks, the frames taken in
// sequence, and the index of a counted file (a believed total is read by cells: flac_cells.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "engine/engine_codes.h"
#include "engine_libs/orvu/flac_decoder.h"

namespace nf::orvu {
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
  // Read by cells, a frame fills its cell: one block, or the last block up to the length.
  if (cell_ > 0 && count != cell_ && first + count != length_) {
    damaged_ = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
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
  if (cell_ > 0) return ReadCells(out, frames);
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
  if (cell_ > 0) return SeekCells(frame);
  return SeekFromIndex(frame);
}

std::int64_t FlacSource::FilePosition() const {
  return DecodePosition();
}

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
