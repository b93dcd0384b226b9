// transport.cpp — the user's commands (play, pause, resume, stop, next) and the end of the list,
// turned into the start and the end of a play. Everything here runs on the main thread; the
// audio thread reaches it only through timer 119.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/asio_output.h"
#include "engine/decoder_engine.h"
#include "engine/engine_codes.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "playback/internal/heard_track.h"
#include "playback/internal/playback_steps.h"
#include "playback/internal/playback_variables.h"

namespace nf::playback {
namespace internal {
namespace {

using engine::asio_output;
using engine::decoder_engine;

constexpr std::uint32_t StreamSettleMs = 200;
constexpr std::uint32_t FirstChunkPollMs = 100;
constexpr std::uint32_t RateSettleMs = 200;
constexpr std::uint32_t LevelDelayMs = 20;
constexpr std::uint32_t FailedStartMs = 800;
constexpr std::uint32_t ThreadEndLimitMs = 4000;
constexpr std::uint32_t ThreadEndGraceMs = 100;
constexpr std::uint32_t OutputStopMs = 20;
constexpr std::uint32_t StopSettleMs = 200;
constexpr std::uint32_t EndOfListSettleMs = 100;
constexpr std::uint32_t OrvoInitFlags = engine::OrvoInitNoSound;
// A library that keeps reporting a started output after being stopped would otherwise hold the
// main thread for ever; no real device needs more than a few rounds.
constexpr int MaxStopRounds = 1000;

// --- The window's side ---------------------------------------------------------------------------

void PaintPlayButton() {
  if (Window.PaintPlayButton) Window.PaintPlayButton(0);
}
void PaintPauseButton() {
  if (Window.PaintPauseButton) Window.PaintPauseButton(0);
}
std::int8_t DeviceIndex() {
  return Window.SelectedDeviceIndex ? Window.SelectedDeviceIndex() : 0;
}
std::int8_t FirstChannel() {
  return Window.OutputChannel ? Window.OutputChannel() : 0;
}

// The rate in kHz with one decimal, as a 32-bit float divided by 1000 gives it: "44.1".
std::u16string RateText(std::int64_t rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(static_cast<float>(rate) / 1000.0f));
  return platform::FromUtf8(text);
}

// --- The engines -------------------------------------------------------------------------------

void InitDecoder() {
  decoder_engine.Orvo_Init(0, static_cast<std::uint32_t>(playlist::ListSampleRate), OrvoInitFlags,
                           nullptr, nullptr);
  decoder_engine.Orvo_SetConfig(engine::OrvoConfigBuffer, 0);
}

bool OutputStarted() {
  return asio_output.Orva_ASIO_IsStarted() != 0;
}

// Sets up the pair on the chosen device and starts output. Nothing when output runs; otherwise
// the library's code for the step that failed (0 when it reported none).
std::optional<std::int32_t> StartOutput(std::int64_t rate) {
  const double hz = static_cast<double>(rate);
  const std::int32_t channel = FirstChannel();
  const auto failed = [](std::int32_t result) { return result == 0; };
  if (failed(asio_output.Orva_ASIO_Init(DeviceIndex(), engine::OrvaInitPlay)) ||
      failed(asio_output.Orva_ASIO_CheckRate(hz)) || failed(asio_output.Orva_ASIO_SetRate(hz)))
    return asio_output.Orva_ASIO_ErrorGetCode();
  platform::SleepMs(RateSettleMs);
  if (failed(asio_output.Orva_ASIO_ChannelEnable(0, channel, &AsioProc, nullptr)) ||
      failed(asio_output.Orva_ASIO_ChannelJoin(0, channel + 1, channel)) ||
      failed(asio_output.Orva_ASIO_ChannelSetFormat(0, channel, engine::OrvaFormatFloat)))
    return asio_output.Orva_ASIO_ErrorGetCode();
  // The play starts at full level: its first samples must not go out muted.
  SetOutputLevel(OutputGain);
  if (failed(asio_output.Orva_ASIO_Start(0, 0))) return asio_output.Orva_ASIO_ErrorGetCode();
  return std::nullopt;
}

// --- The audio thread's end --------------------------------------------------------------------

// The thread Stop waits for: the play's, or one an earlier stop had to leave running.
std::uint32_t ThreadToEnd() {
  const std::uint32_t thread = AudioThreadId.load(std::memory_order_acquire);
  return thread != 0 ? thread : LingeringThread;
}

// Waits for the thread as long as Stop may; true once it has ended. It is never ended by force.
bool AwaitThreadEnd(std::uint32_t thread) {
  if (thread == 0 || !platform::ThreadRunning(thread)) return platform::WaitForThread(thread, 0);
  if (platform::WaitForThread(thread, ThreadEndLimitMs)) return true;
  for (int round = 0; round < 2; ++round) {
    platform::SleepMs(ThreadEndGraceMs);
    if (!platform::ThreadRunning(thread)) return platform::WaitForThread(thread, 0);
  }
  return false;
}

// A thread left running by an earlier stop has ended: what that stop had to leave is done now.
void FinishLingeringStop() {
  platform::WaitForThread(LingeringThread, 0);
  LingeringThread = 0;
  if (const std::uint32_t stream = CurrentStream.load(std::memory_order_acquire); stream != 0) {
    decoder_engine.Orvo_StreamFree(stream);
    CurrentStream.store(0, std::memory_order_release);
  }
  if (ZeroingOwed) ZeroPlayBuffers();
  ZeroingOwed = false;
}

// Empties the event queue before the stop; a request to close the window is kept for the event
// loop, which then ends the program (dropping it would leave the user's close unanswered).
void DropEventsBeforeStop() {
  while (std::optional<platform::Event> event = platform::WaitEvent(0)) {
    if (event->kind == platform::EventKind::CloseRequest && event->window == TimerWindow) {
      platform::PutBackEvent(std::move(*event));
      return;
    }
    platform::SleepMs(1);
  }
}

void StopOutput() {
  asio_output.Orva_ASIO_ChannelReset(0, engine::OrvaAllChannels, engine::OrvaResetStop);
  for (int round = 0; round < MaxStopRounds && OutputStarted(); ++round) {
    asio_output.Orva_ASIO_Stop();
    platform::SleepMs(OutputStopMs);
  }
  asio_output.Orva_ASIO_Free();
}

void ResetHandOff() {
  PlayRate.store(0, std::memory_order_release);
  FeedState.store(0, std::memory_order_release);
  CopiedBytes.store(0, std::memory_order_release);
  Starved.store(0, std::memory_order_release);
  for (auto* counter : {&FillA, &ReadA, &FillB, &ReadB, &ReadBuffer})
    counter->store(0, std::memory_order_release);
  AudioThreadId.store(0, std::memory_order_release);
  FillTarget.store(1, std::memory_order_release);
}

// The end of a start that did not get to play.
void FailedStart() {
  platform::SleepMs(FailedStartMs);
  PlayRate.store(0, std::memory_order_release);
  FeedState.store(0, std::memory_order_release);
  CopiedBytes.store(0, std::memory_order_release);
  ClearPlayState();
  ResetTransportButtons();
}

// Play's wait for the first chunk, releasing a unit every 100 ms so that the first fill can open
// further entries. It also ends when the first chunk came out empty or the thread is gone.
void AwaitFirstChunk(std::uint32_t thread) {
  while (CopiedBytes.load(std::memory_order_acquire) == 0 &&
         ChunksCopied.load(std::memory_order_acquire) == 0 && platform::ThreadRunning(thread)) {
    platform::SleepMs(FirstChunkPollMs);
    ReleaseBufferUnit();
  }
}

bool RefusedWhileThreadLingers() {
  if (LingeringThread == 0) return false;
  if (!platform::ThreadRunning(LingeringThread)) {
    FinishLingeringStop();
    return false;
  }
  platform::LogFailure("playback", "Play refused: the audio thread of the last play still runs");
  platform::ShowMessageBox(u"Nightfold",
                           u"The last play is still ending. Please try again in a moment.",
                           platform::MessageIconInformation);
  return true;
}

}  // namespace
}  // namespace internal

using engine::asio_output;
using engine::decoder_engine;
namespace in = internal;

void StartPlayback() {
  if (!in::PlayBuffersReady() || in::RefusedWhileThreadLingers()) return;
  in::PlayRate.store(0, std::memory_order_release);
  in::Starved.store(0, std::memory_order_release);
  if (in::Window.PlayStarting) in::Window.PlayStarting();

  decoder_engine.Orvo_Free();
  in::NextEntry.store(0, std::memory_order_release);
  in::EmptyHeardTracks();
  in::InitDecoder();

  in::ReleaseBufferUnit();
  in::EmptyHeardTracks();
  in::AudioThreadId.store(0, std::memory_order_release);
  in::StopRequested.store(0, std::memory_order_release);
  in::FeedState.store(1, std::memory_order_release);
  in::FillTarget.store(1, std::memory_order_release);
  in::ReadBuffer.store(ReadingB, std::memory_order_release);
  in::ChunksCopied.store(0, std::memory_order_release);
  const std::int64_t chunk = in::ChunkBytes.load(std::memory_order_acquire);
  const std::int64_t first = std::int64_t{playlist::ListSampleRate} * 8 * FirstChunkSeconds;
  in::FirstChunkBytes.store(first > 0 ? std::min(chunk, first) : chunk, std::memory_order_release);

  in::AdvanceEntry();
  if (in::CurrentStream.load(std::memory_order_acquire) != 0) {
    platform::SleepMs(in::StreamSettleMs);
  } else {
    in::NextEntry.store(0, std::memory_order_release);
    in::EmptyHeardTracks();
  }
  SetOutputLevel(0.0f);
  asio_output.Orva_ASIO_Free();

  const bool opened = in::CurrentStream.load(std::memory_order_acquire) != 0 &&
                      in::PlayState.load(std::memory_order_acquire) != Stopped &&
                      in::NextEntry.load(std::memory_order_acquire) > 0;
  if (!opened) {
    platform::DropPendingEvents();
    return in::FailedStart();
  }

  in::PlayRate.store(playlist::ListSampleRate, std::memory_order_release);
  if (in::Window.PaintRateIndicator)
    in::Window.PaintRateIndicator(in::RateText(playlist::ListSampleRate));
  const std::uint32_t thread = platform::StartThread(&AudioThread, AudioThreadPriority);
  if (thread == 0) {
    platform::LogFailure("playback", "the audio thread could not be started");
    decoder_engine.Orvo_StreamFree(in::CurrentStream.load(std::memory_order_acquire));
    in::CurrentStream.store(0, std::memory_order_release);
    return in::FailedStart();
  }
  in::AudioThreadId.store(thread, std::memory_order_release);
  in::AwaitFirstChunk(thread);
  // The first chunk always goes to B, and nothing reads B before output starts.
  if (in::FillB.load(std::memory_order_acquire) == 0) {
    // The list from here yields no data: nothing to play. The thread is ended as a stop ends it.
    StopPlayback(0);
    return in::FailedStart();
  }

  in::PlayLit.store(1, std::memory_order_release);
  in::PaintPlayButton();
  in::ReadBuffer.store(ReadingB, std::memory_order_release);
  if (const auto code = in::StartOutput(in::PlayRate.load(std::memory_order_acquire))) {
    // The decoded first chunk is discarded: the thread ends and the stream is freed once, as a
    // stop does, before the user reads why.
    asio_output.Orva_ASIO_Free();
    StopPlayback(0);
    if (*code != 0) ShowEngineError(*code);
    return in::FailedStart();
  }
  in::OutputStartedForPlay = true;
  platform::AddWindowTimer(TimerWindow, NowPlayingTimer, TransportTimerMs);
  platform::SleepMs(in::LevelDelayMs);
  SetOutputLevel(OutputGain);
}

void StopPlayback(std::uint8_t keep) {
  in::StopRequested.store(1, std::memory_order_release);
  // A decode under way returns early; an opening waiting for a unit wakes up.
  if (platform::ThreadRunning(in::ThreadToEnd())) {
    if (const std::uint32_t stream = in::CurrentStream.load(std::memory_order_acquire); stream != 0)
      decoder_engine.Orvo_ChannelStop(stream);
    in::ReleaseBufferUnit();
  }
  in::DropEventsBeforeStop();

  const std::uint32_t thread = in::ThreadToEnd();
  const bool ended = in::AwaitThreadEnd(thread);
  if (!ended) {
    platform::LogFailure("playback",
                         "the audio thread did not end within " +
                             std::to_string(in::ThreadEndLimitMs + 2 * in::ThreadEndGraceMs) +
                             " ms of a stop; no play starts until it has");
  }
  in::LingeringThread = ended ? 0 : thread;

  in::StopOutput();
  in::OutputStartedForPlay = false;
  // What the thread may still touch is left alone until it has ended.
  if (ended) {
    if (const std::uint32_t stream = in::CurrentStream.load(std::memory_order_acquire);
        stream != 0) {
      decoder_engine.Orvo_StreamFree(stream);
      in::CurrentStream.store(0, std::memory_order_release);
    }
    if (keep == 0) in::ZeroPlayBuffers();
    in::ZeroingOwed = false;
  } else {
    in::ZeroingOwed = in::ZeroingOwed || keep == 0;
  }

  in::DropQueuedTracks();
  platform::SleepMs(in::StopSettleMs);
  in::ResetHandOff();
  if (in::Window.PlayStopped) in::Window.PlayStopped();
  if (keep == 0) {
    in::EmptyHeardTracks();
    in::NextEntry.store(0, std::memory_order_release);
  }

  // The decoder stays as it is under a thread that still runs.
  if (ended) decoder_engine.Orvo_Free();
  if (platform::WindowExists(TimerWindow)) {
    platform::RemoveWindowTimer(TimerWindow, NowPlayingTimer);
    platform::RemoveWindowTimer(TimerWindow, EndOfListTimer);
    if (ended) in::InitDecoder();
  }
}

void StopCommand() {
  if (PlayActive()) {
    StopFade();
    if (in::Window.PaintPlayingRow) in::Window.PaintPlayingRow();
    StopPlayback(0);
    ResetTransportButtons();
    ClearPlayState();
  }
  in::Paused.store(0, std::memory_order_release);
}

void NextCommand() {
  in::Paused.store(0, std::memory_order_release);
  StopFade();
  StopPlayback(0);
  ResetTransportButtons();
  ClearPlayState();
  const std::int32_t count = playlist::EntryCount();
  if (count > 1 && playlist::CurrentIndex + 1 < count) {
    playlist::SetCurrentIndex(playlist::CurrentIndex + 1);
    StartPlayback();
  }
}

void PauseCommand() {
  in::Paused.store(1, std::memory_order_release);
  in::PaintPauseButton();
  if (in::OutputStarted()) {
    PauseFade();
    asio_output.Orva_ASIO_ChannelPause(0, in::FirstChannel());
  }
}

void ResumeCommand() {
  if (in::OutputStarted()) {
    asio_output.Orva_ASIO_ChannelReset(0, engine::OrvaAllChannels, engine::OrvaResetPause);
    ResumeFade();
  }
  in::Paused.store(0, std::memory_order_release);
  in::PaintPauseButton();
}

void EndOfListCheck() {
  if (platform::ThreadRunning(in::AudioThreadId.load(std::memory_order_acquire))) return;
  const bool fed = in::FeedState.load(std::memory_order_acquire) == 2;
  const bool used_up =
      in::FillA.load(std::memory_order_acquire) <= in::ReadA.load(std::memory_order_acquire) &&
      in::FillB.load(std::memory_order_acquire) <= in::ReadB.load(std::memory_order_acquire);
  if (in::Starved.load(std::memory_order_acquire) != 1 && !(fed && used_up)) return;
  if (!fed || !in::OutputStarted()) return;
  platform::SleepMs(in::EndOfListSettleMs);
  for (int round = 0; round < in::MaxStopRounds && in::OutputStarted(); ++round) {
    asio_output.Orva_ASIO_Stop();
    asio_output.Orva_ASIO_Free();
    platform::SleepMs(in::OutputStopMs);
  }
  StopPlayback(0);
  ResetTransportButtons();
  ClearPlayState();
}

bool EndPlayWithFailedOutput() {
  if (!PlayActive() || !in::OutputStartedForPlay || in::OutputStarted()) return false;
  // Asked at once, as after every failed call. A library that gives no reason still stopped
  // taking the samples: its driver is no valid one any more.
  const std::int32_t reported = asio_output.Orva_ASIO_ErrorGetCode();
  const std::int32_t code = reported != 0 ? reported : engine::EngineErrorDriver;
  platform::LogFailure("playback", "the output stopped by itself during a play (code " +
                                       std::to_string(code) + "); the play ends");
  if (in::Window.PaintPlayingRow) in::Window.PaintPlayingRow();
  StopPlayback(0);
  ResetTransportButtons();
  ClearPlayState();
  // The play is over before the user reads why.
  ShowEngineError(code);
  return true;
}

void ResetTransportButtons() {
  in::PlayLit.store(0, std::memory_order_release);
  in::PaintPlayButton();
  in::Paused.store(0, std::memory_order_release);
  in::PaintPauseButton();
}

void PlayInput() {
  if (PlayActive()) return;
  in::Paused.store(0, std::memory_order_release);
  StartPlayback();
}

void SpaceInput() {
  if (!PlayActive())
    StartPlayback();
  else if (in::Paused.load(std::memory_order_acquire) == 1)
    ResumeCommand();
  else
    PauseCommand();
}

void PauseButtonInput() {
  if (!PlayActive()) return;
  if (in::Paused.load(std::memory_order_acquire) == 1)
    ResumeCommand();
  else
    PauseCommand();
}

bool NextInput() {
  if (!PlayActive()) return false;
  NextCommand();
  return true;
}

}  // namespace nf::playback
