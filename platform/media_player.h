// media_player.h — Nightfold as the desktop's media keys and now-playing controls see it: the
// standard media-player interface (MPRIS 2) under org.mpris.MediaPlayer2.nightfold.
//
// Commands come in as events: a Play, Pause, PlayPause, Stop, Next, Raise or Quit from the
// desktop is answered at once and reaches the program through WaitEvent as an event of kind
// EventKind::MediaCommand whose `command` is a MediaCommand, to be handled like the window's own
// keys, with the same conditions (a command whose condition does not hold does nothing). Going
// through the event queue keeps the program's handlers out of the bus's own processing, and a
// command that arrives while a stop empties the queue is dropped like a key would be.
// What the desktop shows (status, title, length) comes from PublishPlayerState, which the
// program calls whenever that changes; the desktop is told only about what did change.
// Main thread only; nothing here is touched by the output callback's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nf::platform {

inline constexpr std::string_view MediaPlayerBusName = "org.mpris.MediaPlayer2.nightfold";

enum class MediaCommand {
  PlayPause = 1,  // as the Space key
  Play,           // start when stopped, resume when paused
  Pause,          // pause when playing; nothing otherwise
  Stop,
  Next,
  Raise,  // bring the main window to the front (restored, if minimised)
  Quit,   // as the close button
};

enum class PlaybackStatus { Stopped, Playing, Paused };

struct PlayerState {
  PlaybackStatus status = PlaybackStatus::Stopped;
  std::uint64_t track_id = 0;  // the entry's id; 0: no current track (empty metadata)
  std::u16string title;
  std::int64_t length_us = 0;  // microseconds
  // What the desktop may offer: Play/PlayPause, Pause, Next.
  bool can_play = false;
  bool can_pause = false;
  bool can_go_next = false;
  bool operator==(const PlayerState&) const = default;
};

// The object path that stands for a track in the metadata ("mpris:trackid").
std::string MediaTrackPath(std::uint64_t track_id);

// Offers the interface on the session bus, with the state last published. `position_us`, when
// given, answers the desktop's questions for the play position (microseconds into the track);
// it is only a question and must not wait for events. False when there is no bus or the name
// cannot be had; every other call of this file is then a no-op.
bool StartMediaPlayer(std::int64_t (*position_us)() = nullptr);
// Records the state and, while the interface is offered, tells the desktop what changed
// (PropertiesChanged); an unchanged state sends nothing.
void PublishPlayerState(const PlayerState& state);
// Withdraws the interface (EndSessionBus does this too).
void StopMediaPlayer();

}  // namespace nf::platform
