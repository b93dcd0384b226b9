// track_loader.cpp — opens playlist entries through the decoder engine and decodes them ahead
// into the staging buffer, a chunk at a time, the next entry following the last one in the same
// chunk without a gap. It records each opened entry's length so that the callback can switch
// the heard entry at the exact byte where one ends and the next begins.
#include <algorithm>
#include <string>

#include "engine/decoder_engine.h"
#include "platform/platform.h"
#include "playback/internal/heard_track.h"
#include "playback/internal/playback_steps.h"
#include "playback/internal/playback_variables.h"

namespace nf::playback::internal {
namespace {

using engine::decoder_engine;

constexpr int OpenAttempts = 7;
constexpr std::uint32_t OpenRetryMs = 120;
constexpr std::uint32_t ReleaseSettleMs = 200;

thread_local bool on_audio_thread = false;

bool StopAsked() {
  return StopRequested.load(std::memory_order_acquire) != 0;
}

std::u16string LowerCase(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

// One attempt to open the file with the create call its extension asks for; 0 for an extension
// the engine does not read.
std::uint32_t CreateStream(const std::u16string& extension, const std::u16string& path) {
  if (extension == u"wav" || extension == u"aif" || extension == u"aiff")
    return decoder_engine.Orvo_StreamCreateFile(0, path.c_str(), 0, 0, engine::OrvoPlayFlags);
  if (extension == u"flac")
    return decoder_engine.Orvo_FLAC_StreamCreateFile(0, path.c_str(), 0, 0, engine::OrvoPlayFlags);
  return 0;
}

enum class ReadEnd { ChunkFull, EntryUsedUp, Failed, Stopped };

// Reads the open entry into the staging buffer until the chunk holds `limit` bytes, the entry's
// data (or CUE range) is used up, the decoder fails, or a stop is asked for. A large request is
// read in slices, looking at StopRequested between them.
ReadEnd ReadOpenEntry(std::int64_t limit) {
  const std::uint32_t stream = CurrentStream.load(std::memory_order_acquire);
  for (;;) {
    const std::int64_t fill = StagingFill.load(std::memory_order_relaxed);
    if (fill >= limit) return ReadEnd::ChunkFull;
    std::int64_t request = std::min<std::int64_t>(limit - fill, ReadSliceBytes);
    bool range_ends = false;
    const std::int64_t cue_end = CueEnd.load(std::memory_order_relaxed);
    if (cue_end > 0) {
      const std::int64_t position =
          decoder_engine.Orvo_ChannelGetPosition(stream, engine::OrvoPosByte);
      if (position < 0) return ReadEnd::Failed;
      if (position + request >= cue_end) {
        request = cue_end - position;
        range_ends = true;
      }
    }
    if (request <= 0) return ReadEnd::EntryUsedUp;  // the range was read to its end already
    NoteWritten(StagingWritten, fill + request);
    const std::int32_t got = decoder_engine.Orvo_ChannelGetData(stream, StagingBuffer + fill,
                                                                static_cast<std::int32_t>(request));
    if (got < 0) return StopAsked() ? ReadEnd::Stopped : ReadEnd::Failed;
    StagingFill.store(fill + got, std::memory_order_relaxed);
    if (StopAsked()) return ReadEnd::Stopped;
    if (got < request || range_ends)
      return fill + got >= limit ? ReadEnd::ChunkFull : ReadEnd::EntryUsedUp;
  }
}

}  // namespace

void MarkAudioThread() {
  on_audio_thread = true;
}

void ReleaseStream() {
  const std::uint32_t stream = CurrentStream.load(std::memory_order_acquire);
  decoder_engine.Orvo_ChannelStop(stream);
  decoder_engine.Orvo_StreamFree(stream);
  platform::SleepMs(ReleaseSettleMs);
  CurrentStream.store(0, std::memory_order_release);
}

void OpenEntry(std::int32_t index) {
  if (CurrentStream.load(std::memory_order_acquire) != 0) ReleaseStream();
  const std::optional<playlist::PlaylistEntry> entry = playlist::CopyEntry(index);
  if (!entry) return;  // past the end of the list (its last entry was deleted): nothing opens
  const std::u16string extension = LowerCase(entry->Extension);

  std::uint32_t stream = 0;
  std::int32_t code = 0;
  for (int attempt = 1; attempt <= OpenAttempts; ++attempt) {
    // On the audio thread a stop ends the trying: the user asked for silence, not a message.
    if (on_audio_thread && StopAsked()) return;
    if (!platform::FileReadable(entry->FilePath)) {
      stream = 0;
      break;
    }
    stream = CreateStream(extension, entry->FilePath);
    code = decoder_engine.Orvo_ErrorGetCode();
    if (code == 0) break;
    if (attempt < OpenAttempts) platform::SleepMs(OpenRetryMs);
  }
  CurrentStream.store(stream, std::memory_order_release);
  if (stream == 0) {
    if (code != 0 && !(on_audio_thread && StopAsked())) {
      ShowEngineError(code);
      // Clicks made while the box was up are not acted on. Only the main thread has window
      // events to take; the audio thread has none.
      if (!on_audio_thread) platform::DropPendingEvents();
    }
    return;
  }

  decoder_engine.Orvo_ChannelSetDevice(stream, 0);
  TakeBufferUnit();
  if (entry->IsCueTrack != 0)
    decoder_engine.Orvo_ChannelSetPosition(stream, entry->StartOffset, engine::OrvoPosByte);
  const std::int64_t length =
      entry->IsCueTrack != 0 ? entry->EndOffset - entry->StartOffset
                             : decoder_engine.Orvo_ChannelGetLength(stream, engine::OrvoPosByte);
  CueEnd.store(entry->IsCueTrack != 0 ? entry->EndOffset : 0, std::memory_order_relaxed);
  // Before the audio thread runs this is the heard entry (the play's first); afterwards it
  // queues behind it. Either way the record is published before any of its bytes can be heard.
  PublishOpenedTrack(std::max<std::int64_t>(length, 0), entry->Title, entry->EntryId);
  NextEntry.store(index + 1, std::memory_order_release);
}

void AdvanceEntry() {
  if (PlayState.load(std::memory_order_acquire) == Stopped) {
    // Only Play opens a play's first entry, on the main thread, which owns the current index.
    if (on_audio_thread || playlist::EntryCount() == 0) return;
    PlayState.store(Playing, std::memory_order_release);
    OpenEntry(playlist::CurrentIndex);
    return;
  }
  const std::int32_t next = NextEntry.load(std::memory_order_acquire);
  const std::int32_t count = playlist::EntryCount();
  if (next < count) {
    OpenEntry(next);
  } else if (next == count) {
    // From playing only: a stop that set the state to 0 meanwhile stays a stop.
    std::uint8_t playing = Playing;
    PlayState.compare_exchange_strong(playing, PlayingLastOpened, std::memory_order_acq_rel);
  }
}

void FillStaging(std::int64_t limit) {
  StagingFill.store(0, std::memory_order_relaxed);
  for (;;) {
    if (StopAsked()) {
      if (CurrentStream.load(std::memory_order_acquire) != 0) ReleaseStream();
      return;
    }
    ReadEnd end = ReadEnd::Failed;  // no stream open: the data has ended
    if (CurrentStream.load(std::memory_order_acquire) != 0) end = ReadOpenEntry(limit);
    switch (end) {
      case ReadEnd::ChunkFull:
        return;  // the stream stays open for the next fill
      case ReadEnd::Stopped:
        continue;
      case ReadEnd::Failed:
        if (CurrentStream.load(std::memory_order_acquire) != 0) ReleaseStream();
        if (!StopAsked()) FeedState.store(2, std::memory_order_release);
        return;
      case ReadEnd::EntryUsedUp:
        // The next entry's data follows directly; when nothing opens, the data ends above.
        ReleaseStream();
        if (!StopAsked()) AdvanceEntry();
        continue;
    }
  }
}

}  // namespace nf::playback::internal
