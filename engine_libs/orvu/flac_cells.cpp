// flac_cells.cpp — reading a believed total by cells of one block. A cell's frame is found once:
// by reading on from the cell before (the frame that follows it in the file, whole, clean and in
// sequence), or, where that fails or a seek comes first, by libFLAC's seek to the cell (silence
// when that gives no whole, clean frame). Consecutive cells found one after the other form a run,
// and the runs are kept: every later read of a cell decodes it again from its run, from a frame
// start in the file, so a copied or misplaced frame that a seek might find instead cannot make
// two reads of the file differ (and neither can libFLAC's seek, whose result depends on where
// the decoder was).
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "engine_libs/orvu/flac_decoder.h"

namespace nf::orvu {
namespace {

// The format's checksums, MSB first from 0: CRC-8 (x^8 + x^2 + x + 1) over a frame header,
// CRC-16 (x^16 + x^15 + x^2 + 1) over a whole frame.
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

// The frame number in a fixed-block frame header at the start of `bytes`, or -1 where no valid
// header starts there (sync code, reserved bit, the coded number, the CRC-8).
std::int64_t FrameNumberInHeader(const std::uint8_t* bytes, std::size_t size) {
  if (size < 6 || bytes[0] != 0xFF || bytes[1] != 0xF8 || (bytes[3] & 1) != 0) return -1;
  int length = 0;  // of the coded number: its first byte's leading 1 bits, or 1
  while (length < 8 && (bytes[4] & (0x80 >> length))) ++length;
  if (length == 1 || length > 6) return -1;
  std::int64_t number = bytes[4] & (0x7F >> length);  // a one-byte number keeps seven bits
  if (length == 0) length = 1;
  std::size_t at = 5;
  for (int i = 1; i < length; ++i, ++at) {
    if (at >= size || (bytes[at] & 0xC0) != 0x80) return -1;
    number = number << 6 | (bytes[at] & 0x3F);
  }
  const int block_code = bytes[2] >> 4;
  const int rate_code = bytes[2] & 0x0F;
  at += (block_code == 6 ? 1 : 0) + (block_code == 7 ? 2 : 0) + (rate_code == 12 ? 1 : 0) +
        (rate_code == 13 || rate_code == 14 ? 2 : 0);
  if (at >= size || rate_code == 15) return -1;
  return Crc(bytes, at, 8, 0x07) == bytes[at] ? number : -1;
}

}  // namespace

// Where the frame numbered `number` that ends at byte `end` begins: the header, with that number,
// from which the frame's CRC-16 holds up to `end`. -1 when there is none within the largest
// frame STREAMINFO allows.
std::int64_t FlacSource::FrameStartBefore(std::int64_t end, std::int64_t number) const {
  const std::int64_t largest = info_.max_framesize ? info_.max_framesize : std::int64_t{1} << 20;
  const std::int64_t from = std::max(first_frame_byte_, end - largest);
  if (end - from < 8) return -1;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end - from));
  if (pread(fd_, bytes.data(), bytes.size(), from) != static_cast<ssize_t>(bytes.size())) return -1;
  const std::uint32_t crc16 = std::uint32_t{bytes[bytes.size() - 2]} << 8 | bytes.back();
  for (std::size_t at = bytes.size() - 8; at-- > 0;) {
    if (bytes[at] != 0xFF || FrameNumberInHeader(&bytes[at], bytes.size() - at) != number) continue;
    if (Crc(&bytes[at], bytes.size() - 2 - at, 16, 0x8005) == crc16)
      return from + static_cast<std::int64_t>(at);
  }
  return -1;
}

FlacSource::Runs::iterator FlacSource::RunAt(std::int64_t sample) {
  auto run = runs_.upper_bound(sample);
  if (run == runs_.begin()) return runs_.end();
  --run;
  return sample < run->second.end ? run : runs_.end();
}

// A new run at `cell`, a cell in no run: its frame through libFLAC's seek, which then waits in
// pending_, kept by where it begins in the file; or a cell of silence.
void FlacSource::StartRun(std::int64_t cell) {
  DropPending();
  damaged_ = false;
  run_ = -1;
  if (SeekWithLibFlac(cell)) {
    const std::int64_t end = DecodePosition();
    const std::int64_t start = end < 0 ? -1 : FrameStartBefore(end, cell / cell_);
    if (start >= 0) {
      runs_[cell] = Run{next_sample_, false, {FrameStart{cell, start}}};
      run_ = cell;
      return;
    }
  }
  DropPending();
  damaged_ = false;
  next_sample_ = cell;
  runs_[cell] = Run{std::min(cell + cell_, length_), true, {}};
}

// Puts the decoder where run `start` reads `frame` from: at its last point before it, dropping
// what comes before `frame`.
bool FlacSource::EnterRun(std::int64_t start, std::int64_t frame) {
  const Run& run = runs_.at(start);
  const auto after = std::upper_bound(
      run.points.begin(), run.points.end(), frame,
      [](std::int64_t sample, const FrameStart& point) { return sample < point.sample; });
  const FrameStart point = *(after - 1);
  DropPending();
  damaged_ = false;
  run_ = -1;
  if (!ClearFailedState() || lseek(fd_, static_cast<off_t>(point.byte), SEEK_SET) < 0 ||
      !FLAC__stream_decoder_flush(decoder_.get()))
    return false;
  next_sample_ = point.sample;
  discard_until_ = frame;
  run_ = start;
  return true;
}

// The run the decoder is in took the frame that began at `frame_start`; `byte`, where it began
// in the file, is kept as a place to start again (-1: not wanted there).
void FlacSource::ExtendRun(std::int64_t frame_start, std::int64_t byte) {
  Run& run = runs_.at(run_);
  run.end = next_sample_;
  if (byte >= 0) run.points.push_back(FrameStart{frame_start, byte});
}

std::int64_t FlacSource::ReadCells(float* out, std::int64_t frames) {
  std::int64_t done = 0;
  const auto silence = [&](std::int64_t until) {
    const std::int64_t n = std::min(until - next_sample_, frames - done);
    std::fill_n(out + 2 * done, 2 * n, 0.0f);
    done += n;
    next_sample_ += n;
  };
  const auto cell_end = [&] { return std::min((next_sample_ / cell_ + 1) * cell_, length_); };
  while (done < frames) {
    done += TakePending(out + 2 * done, frames - done);
    if (done == frames || next_sample_ >= length_) break;
    const auto run = RunAt(next_sample_);
    if (run != runs_.end() && run->second.silent) {
      silence(run->second.end);
      continue;
    }
    if (run != runs_.end() && run->first != run_) {
      // Found before, from elsewhere: decode it from there again. Only a file that changed
      // since fails to.
      if (!EnterRun(run->first, next_sample_)) silence(cell_end());
      continue;
    }
    const bool at_run_end = run == runs_.end();
    if (at_run_end && (run_ < 0 || runs_.at(run_).end != next_sample_)) {
      StartRun(next_sample_);
      continue;
    }
    const std::int64_t first = next_sample_;
    const bool note = at_run_end && first >= runs_.at(run_).points.back().sample + IndexSpacing;
    const std::int64_t byte = note ? DecodePosition() : -1;
    dest_ = out + 2 * done;
    dest_room_ = frames - done;
    dest_filled_ = 0;
    const bool taken = DecodeNextFrame();
    dest_ = nullptr;
    done += dest_filled_;
    if (taken) {
      if (at_run_end) ExtendRun(first, byte);
    } else if (at_run_end) {
      StartRun(first);  // the sequence breaks here: the cell is sought on its own
    } else {
      run_ = -1;  // a run that decoded before and no longer does: the file changed
      silence(cell_end());
    }
  }
  return done;
}

bool FlacSource::SeekCells(std::int64_t frame) {
  discard_until_ = 0;
  const auto run = RunAt(frame);
  if (run == runs_.end()) {
    const std::int64_t cell = frame / cell_ * cell_;
    StartRun(cell);
    if (run_ == cell) {
      pending_at_ += static_cast<std::size_t>(2 * (frame - cell));
    } else {
      next_sample_ = frame;
    }
    return true;
  }
  if (run->second.silent) {
    run_ = -1;
    DropPending();
    next_sample_ = frame;
    return true;
  }
  return EnterRun(run->first, frame);
}

}  // namespace nf::orvu
