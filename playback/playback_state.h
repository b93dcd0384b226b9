// playback_state.h — what the main thread, the audio thread and the output callback share, and
// the calls through which the rest of the program starts, stops and watches a play.
//
// Ownership: the playback modules alone write this state. Every other module reads it through
// the const names below and changes it only by calling a playback function: start-up resets it,
// the launch sequence allocates the buffers and sets the output gain, the event loop calls the
// transport, the display reads the heard entry, numbers it and ends a starved play.
//
// Threads. M = the main (window) thread, T = the audio thread, C = the output callback on the
// output library's thread. Counters crossing threads are atomics written with release stores and
// read with acquire loads; no lock guards the hand-off between T and C.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "playlist/playlist.h"

namespace nf::playback {

// --- Track loader: buffers and decoding state -----------------------------------------------

inline constexpr std::int64_t ChunkLimit = 81'607'680;        // the most one fill decodes
inline constexpr std::int64_t PlayBufferBytes = 553'528'320;  // each of the three buffers
// A play's first fill decodes this much music (or ChunkLimit, if less), so that Play answers
// at once; each later fill at most twice as much as the one before, up to a whole chunk, so that
// each is decoded while the one before plays, even from a list of short entries.
inline constexpr std::int64_t FirstChunkSeconds = 2;

inline constexpr std::uint8_t Stopped = 0;
inline constexpr std::uint8_t Playing = 1;
inline constexpr std::uint8_t PlayingLastOpened = 255;

// Takes the staging buffer and the two play buffers from the system, in that order, as zero
// pages (they cost memory only where written). Called once by the launch sequence; a later call
// does nothing. On failure it says so in a message box and returns false: the caller ends the
// program, since nothing can be played without them.
bool AllocatePlayBuffers();

// Writers / readers. CurrentStream: the loader (M for a play's first entry, T after), Stop
// once T has ended / M, T. CueEnd, StagingFill: the loader / the loader. PlayState: the loader
// (0 -> 1 on M, 1 -> 255 on T), Stop, Next, the end of the list and a failed start (M) /
// everyone. NextEntry: the loader, and M where PlayState is set to 0 / the loader. FeedState:
// Play and Stop (M), the loader (-> 2, T) / T, M. StopRequested: Stop and Play (M) / T.
extern const std::atomic<std::uint32_t>& CurrentStream;  // decoder handle being read, 0 = none
extern const std::atomic<std::int64_t>& CueEnd;       // end of a CUE range in its stream, 0 = file
extern const std::atomic<std::int64_t>& StagingFill;  // bytes decoded by the current fill
extern const std::atomic<std::uint8_t>& PlayState;    // any non-zero value is a running play
extern const std::atomic<std::int32_t>& NextEntry;    // index of the next entry to open
extern const std::atomic<std::int64_t>& FeedState;    // 0 idle, 1 decoding, 2 all data decoded
extern const std::atomic<std::int64_t>& StopRequested;  // set by Stop; loader and thread give up

// One opened entry, as the output clock follows it.
struct LoadedTrack {
  std::int64_t LengthBytes = 0;
  std::u16string Title;
  std::int64_t PlayedBytes = 0;
  playlist::EntryIdType EntryId = 0;
  std::int32_t Position = 0;
};
// The entry being heard (NowPlaying): its record as the loader made it, the bytes of it the
// callback has handed out, and the place the display numbered. An empty record (id 0, no title)
// before a play's first entry is open and after a stop. Main thread only; see
// playback/internal/heard_track.h for how the callback's switches reach it.
LoadedTrack ReadNowPlaying();
// The display numbers the heard entry's place in the list (main thread).
void SetNowPlayingPosition(std::int32_t position);

// --- Audio thread and output hand-off ---------------------------------------------------------

inline constexpr std::int64_t ReadingB = 6;
inline constexpr std::int64_t ReadingA = 8;
// Writers / readers. ReadBuffer: C, Play and Stop / C, T. FillTarget: T, Play and Stop / T.
// FillA, FillB: T (a new chunk), C (lowered to the read count when used up), Stop / C, T, M.
// ReadA, ReadB: C, T (0 with a new chunk), Stop / C, T, M. BufferSwitched: C (1), T (0) / T.
// Starved: C (1), Play, T's start, Stop (0) / T, M. CopiedBytes: T, Stop, a failed start / M.
// PlayRate: Play, Stop, a failed start / T, M. AudioThreadId: Play, Stop / M.
extern const std::atomic<std::int64_t>& ReadBuffer;  // 6: callback reads B; 8 (or other): A
extern const std::atomic<std::int64_t>& FillTarget;  // next copy goes to 1 = B, 2 = A
extern const std::atomic<std::int64_t>& FillA;
extern const std::atomic<std::int64_t>& ReadA;
extern const std::atomic<std::int64_t>& FillB;
extern const std::atomic<std::int64_t>& ReadB;
extern const std::atomic<std::int64_t>& BufferSwitched;  // callback moved to the other buffer
extern const std::atomic<std::int64_t>& Starved;         // callback delivered less than asked
extern const std::atomic<std::int64_t>& CopiedBytes;     // bytes of the chunk copied last
extern const std::atomic<std::int64_t>& PlayRate;        // Hz while a play is in progress
extern const std::atomic<std::uint32_t>& AudioThreadId;  // 0 = none

// The output callback, called on the output library's thread with the buffer and the byte
// count; returns the bytes it wrote. It copies, counts and takes no lock, allocates nothing and
// touches no file and no decoder. And the body of the audio thread.
std::int32_t AsioProc(std::int32_t input, std::int32_t channel, void* buffer, std::int32_t length,
                      void* user);
void AudioThread();

inline constexpr int AudioThreadPriority = 4;  // below normal

// The two timers of the main window (its number is the window's, 20) that a play uses.
inline constexpr int TimerWindow = 20;
inline constexpr int NowPlayingTimer = 117;  // the display's tick, while output runs
inline constexpr int EndOfListTimer = 119;   // the audio thread's end request
inline constexpr std::uint32_t TransportTimerMs = 200;

// --- Transport (main thread) -------------------------------------------------------------------

// Written by the transport (M) / read by the button painters.
extern const std::atomic<std::uint8_t>& Paused;   // 1 while the play is paused
extern const std::atomic<std::uint8_t>& PlayLit;  // 1 while the play button's word is lit

// What the transport asks of the window: the painters and display state it touches, and the
// device it plays on. The window installs its routines when it is built; tests install
// recorders. An empty slot is passed over; without an answer, device 0 and channel 0.
struct WindowCalls {
  void (*PaintPlayButton)(std::uint8_t hovered) = nullptr;
  void (*PaintPauseButton)(std::uint8_t hovered) = nullptr;
  void (*PaintRateIndicator)(const std::u16string& text) = nullptr;
  void (*PaintPlayingRow)() = nullptr;
  void (*PlayStarting)() = nullptr;  // the next now-playing tick must draw
  void (*PlayStopped)() = nullptr;   // the next play renumbers the list
  std::int8_t (*SelectedDeviceIndex)() = nullptr;
  std::int8_t (*OutputChannel)() = nullptr;  // first channel of the pair played on
};
void InstallWindowCalls(const WindowCalls& calls);

// Starts a play at the current entry. Holds the main thread until the first chunk is decoded and
// output runs, or until the start has failed (then stopped again after 800 ms).
void StartPlayback();
// Takes a play down: keep 0 also forgets the heard entry and the next entry and leaves the three
// buffers reading as zeros (their pages handed back); keep 1 is for the exit. Leaves PlayState
// alone. An audio thread that does not end within the waits is never killed: it is left to
// end on its own, and no play starts until it has (StartPlayback says so and does nothing).
void StopPlayback(std::uint8_t keep);
void StopCommand();
void NextCommand();
void PauseCommand();
void ResumeCommand();
// Handler of timer 119: ends the play once the last audio has gone out.
void EndOfListCheck();
// The now-playing tick's first look. A play whose output has stopped by itself (the device
// failed while it played: unplugged, or its driver gave up) would never end, since no callback
// comes any more and nothing runs dry: it is taken down as at the end of the list, and the
// output library's reason is shown ("Can't find a free/valid driver" for a failed device). True
// when it ended the play.
bool EndPlayWithFailedOutput();
// The play button unlit and the pause button plain, both repainted without hover.
void ResetTransportButtons();

// The inputs with their conditions, as the event loop delivers them.
void PlayInput();         // play button or P: starts a play when stopped, unpaused
void SpaceInput();        // starts when stopped, else pauses or resumes
void PauseButtonInput();  // pauses or resumes a running play
// Next button or N: true when a play ran and Next acted (the button is then repainted).
bool NextInput();

// True while a play runs, paused or not.
bool PlayActive();
// The last step of ending a play: nothing plays, and the next play opens from the current entry.
void ClearPlayState();

// Start-up: the shared state as a new program has it, with the buffer semaphore at count 0.
void ResetPlayback();

// --- Volume ramps (main thread) -----------------------------------------------------------------

// The level every ramp scales: 0.0 at start, 1.0 once the main loop runs.
extern const float& OutputGain;
// The launch sequence sets the gain just before the main loop runs; nothing else changes it.
void SetOutputGain(float gain);

// Sets the level of the whole output.
void SetOutputLevel(float level);
// 1.0 to 0.0 in 21 steps, 20 ms apart.
void PauseFade();
// 0.0 to 1.0 in 21 steps, 20 ms apart.
void ResumeFade();
// Down to -74 dB in 31 steps, 30 ms apart, then stops the output and restores the level.
void StopFade();

// --- Engine error messages ----------------------------------------------------------------------

// The words for an engine code: its text from the table, else "Error code #" and the number.
std::u16string EngineErrorText(std::int32_t code);
// Shows the code's words in a modal error box. Safe from the main and the audio thread.
void ShowEngineError(std::int32_t code);

}  // namespace nf::playback
