// flac_cells.cpp — reading a believed total by cells of one block. A cell's frame is found once:
// by reading on from the cell before (the frame that follows it in the file, whole, clean and in
// sequence), or, where that fails or a seek comes first, by libFLAC's seek to the cell (silence
// when that gives no whole, clean frame). Consecutive cells found one after the other form a run,
// and the runs are kept: every later read of a cell decodes it again from its run, so a copied
// or misplaced frame that a seek might find instead cannot make two reads of the file differ.
#include <unistd.h>

#include <algorithm>

#include "engine_libs/orvu/flac_decoder.h"

namespace nf::orvu {

FlacSource::Runs::iterator FlacSource::RunAt(std::int64_t sample) {
  auto run = runs_.upper_bound(sample);
  if (run == runs_.begin()) return runs_.end();
  --run;
  return sample < run->second.end ? run : runs_.end();
}

// A new run at `cell`, a cell in no run: its frame through libFLAC's seek, which then waits in
// pending_; or a cell of silence.
void FlacSource::StartRun(std::int64_t cell) {
  DropPending();
  damaged_ = false;
  run_ = -1;
  if (SeekWithLibFlac(cell)) {
    runs_[cell] = Run{next_sample_, false, {FrameStart{cell, -1}}};
    run_ = cell;
    return;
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
  if (point.byte < 0) {
    if (!SeekWithLibFlac(point.sample)) return false;
    const auto pending_frames = static_cast<std::int64_t>(pending_.size() - pending_at_) / 2;
    if (frame - point.sample < pending_frames) {
      pending_at_ += static_cast<std::size_t>(2 * (frame - point.sample));
    } else {
      DropPending();
      discard_until_ = frame;
    }
  } else {
    if (!ClearFailedState() || lseek(fd_, static_cast<off_t>(point.byte), SEEK_SET) < 0 ||
        !FLAC__stream_decoder_flush(decoder_.get()))
      return false;
    next_sample_ = point.sample;
    discard_until_ = frame;
  }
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
