// media_controls.cpp — Nightfold as the desktop's media keys and now-playing controls see it.
// Their commands are the window's keys under other names: PlayPause is Space, Play is P (or a
// resume when paused), Pause pauses a running play, Stop is S, Next is N; Raise shows the window
// and Quit is its close. What the desktop shows is what the window shows: whether a play runs or
// is paused, and the current entry (the one playing, once the display has followed it).
#include "platform/platform.h"
#include "playback/playback_state.h"
#include "playlist/playlist.h"
#include "ui/internal/main_loop.h"
#include "ui/ui.h"

namespace nf::ui {
namespace {

using platform::MediaCommand;

std::int64_t Microseconds(std::int64_t bytes, std::int32_t rate) {
  if (bytes <= 0 || rate <= 0) return 0;
  return bytes / 8 * 1'000'000 / rate;
}

// How far the heard entry has played, when the desktop asks.
std::int64_t PlayPositionUs() {
  if (!playback::PlayActive()) return 0;
  return Microseconds(playback::ReadNowPlaying().PlayedBytes, playlist::ListSampleRate);
}

bool PlayPaused() {
  return playback::Paused.load(std::memory_order_acquire) == 1;
}

void RaiseMainWindow() {
  platform::RestoreWindow(MainWindow);
  platform::ActivateWindow(MainWindow);
  // As after the window system's restore: a shown window takes input again.
  platform::SetWindowEnabled(MainWindow, true);
}

}  // namespace

void StartMediaControls() {
  platform::StartMediaPlayer(&PlayPositionUs);
  PublishPlayState();
}

void DispatchMediaCommand(int command) {
  switch (static_cast<MediaCommand>(command)) {
    case MediaCommand::PlayPause:
      return DispatchShortcut(SpaceCommand);
    case MediaCommand::Play:
      if (!playback::PlayActive()) return DispatchShortcut(PlayKeyCommand);
      if (PlayPaused()) playback::ResumeCommand();
      return;
    case MediaCommand::Pause:
      if (playback::PlayActive() && !PlayPaused()) playback::PauseCommand();
      return;
    case MediaCommand::Stop:
      return DispatchShortcut(StopKeyCommand);
    case MediaCommand::Next:
      return DispatchShortcut(NextKeyCommand);
    case MediaCommand::Raise:
      return RaiseMainWindow();
    case MediaCommand::Quit:
      return ExitFromMainWindow();
  }
}

void PublishPlayState() {
  platform::PlayerState state;
  const bool active = playback::PlayActive();
  state.status = !active        ? platform::PlaybackStatus::Stopped
                 : PlayPaused() ? platform::PlaybackStatus::Paused
                                : platform::PlaybackStatus::Playing;
  const std::int32_t count = playlist::EntryCount();
  if (playlist::CurrentIndex >= 0 && playlist::CurrentIndex < count) {
    const playlist::PlaylistEntry& entry = playlist::Playlist[playlist::CurrentIndex];
    state.track_id = static_cast<std::uint64_t>(entry.EntryId);
    state.title = entry.Title;
    state.length_us = Microseconds(entry.LengthBytes, playlist::ListSampleRate);
  }
  state.can_play = count > 0;
  // Pause and Next act only on a running play (Next on the last entry ends it).
  state.can_pause = active;
  state.can_go_next = active;
  platform::PublishPlayerState(state);
}

}  // namespace nf::ui
