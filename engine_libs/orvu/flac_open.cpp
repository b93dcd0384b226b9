// flac_open.cpp — opening a FLAC file: the checks a STREAMINFO total must pass to be believed,
// and the count of the frames that reading takes where it is not.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "engine/engine_codes.h"
#include "engine_libs/orvu/flac_decoder.h"

namespace nf::orvu {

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

  // The total is believed when the blocks have one size, the file's size can hold it, its last
  // sample decodes (a file cut short is not believed), the seek table's last point holds and
  // the first frame is frame 0 and fills its cell; the frames are counted otherwise. Damage that
  // changes none of these (a frame failing its CRC, a frame lost or numbered wrongly in the
  // middle) costs the cells it touches, which become silence.
  const auto total = static_cast<std::int64_t>(info_.total_samples);
  const std::int64_t block = info_.min_blocksize;
  const bool total_fits = total > 0 && block >= 16 && info_.max_blocksize == block &&
                          first_frame_byte_ >= 0 && SizeCanHold(total) &&
                          LastSampleDecodes(total) && SeekPointHolds(total);
  if (!Rewind()) return engine::EngineErrorFileFormat;
  // The first frame stays decoded for the first read.
  const bool first_decodes = DecodeNextFrame();
  // A whole first frame that claims a later place: the start of the stream is missing, and
  // what remains has no place from sample 0 on.
  if (!first_decodes && misplaced_ && frames_in_call_ == 1) return engine::EngineErrorFileFormat;
  if (first_decodes && total_fits && (next_sample_ == block || next_sample_ == total)) {
    length_ = total;
    cell_ = block;
    // The first frame, decoded above, begins the first run; it waits for the first read.
    runs_[0] = Run{next_sample_, false, {FrameStart{0, first_frame_byte_}}};
    run_ = 0;
  } else {
    length_ = CountFrames();
    if (!Rewind()) return engine::EngineErrorFileFormat;
  }

  opened.rate = info_.sample_rate;
  opened.frames = length_;
  return engine::EngineOk;
}

}  // namespace nf::orvu
