// main_loop.cpp — the main window's event loop: its entry, one event at a time to its handler,
// the two timers of a play, minimising and restoring, the desktop's media commands, and the two
// ways out (the close and the window vanishing). The handlers of clicks, keys and hover are in
// input_dispatch.cpp, those of the media commands in media_controls.cpp.
#include "ui/internal/main_loop.h"
#include "engine/asio_output.h"
#include "engine/decoder_engine.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "playback/playback_state.h"
#include "playlist/playlist.h"
#include "ui/ui.h"

namespace nf::ui {
namespace {

using engine::asio_output;
using engine::decoder_engine;
using platform::EventKind;

constexpr std::uint32_t DecoderInitRate = 44100;
// A library that keeps reporting a started output would hold the way out for ever.
constexpr int MaxStopRounds = 1000;

bool ExitDone = false;  // ExitFromMainWindow has run: the loop returns

void AddShortcuts() {
  struct Shortcut {
    int key;
    std::uint32_t modifiers;
    int command;
  };
  static constexpr Shortcut kShortcuts[] = {
      {platform::KeySpace, 0, SpaceCommand},
      {'N', 0, NextKeyCommand},
      {'S', 0, StopKeyCommand},
      {'P', 0, PlayKeyCommand},
      {platform::KeyDelete, 0, DeleteCommand},
      {platform::KeyUp, platform::ModifierShift, MoveUpCommand},
      {platform::KeyDown, platform::ModifierShift, MoveDownCommand},
      {platform::KeyUp, 0, PageUpCommand},
      {platform::KeyDown, 0, PageDownCommand},
  };
  for (const auto& [key, modifiers, command] : kShortcuts)
    platform::AddShortcut(MainWindow, key, modifiers, command);
}

void OnTimer(int timer) {
  if (timer == playback::NowPlayingTimer) {
    if (playback::PlayActive()) NowPlayingTick();
  } else if (timer == playback::EndOfListTimer) {
    playback::EndOfListCheck();
    platform::SetWindowEnabled(MainWindow, true);
  }
}

// The window is gone without its close. A play still running could no longer be stopped by
// anyone: it is taken down here (its thread asked to end and waited for, as a stop does) instead
// of being left to play the list to its end unseen. Then the engines are shut down.
void EndWithoutWindow() {
  if (playback::PlayActive() || playback::AudioThreadId.load(std::memory_order_acquire) != 0)
    playback::StopPlayback(1);
  for (int round = 0; round < MaxStopRounds && asio_output.Orva_ASIO_IsStarted() != 0; ++round) {
    asio_output.Orva_ASIO_Stop();
    asio_output.Orva_ASIO_Free();
  }
  decoder_engine.Orvo_Free();
}

}  // namespace

void EnterMainLoop() {
  ExitDone = false;
  decoder_engine.Orvo_Init(0, DecoderInitRate, engine::OrvoInitNoSound, nullptr, nullptr);
  decoder_engine.Orvo_SetDevice(0);
  decoder_engine.Orvo_SetConfig(engine::OrvoConfigBuffer, 0);
  // PageStep and RowsPerPage are the panels' constants, 8 and 16.
  AddShortcuts();
  // Files dropped on the window arrive as drop events from the window system's own drop target,
  // which serves every window of the program; only the main window's drops reach a handler.
  // A press on the caption strip moves the window: the window system does that for a drag area,
  // and the press then never reaches this loop.
  if (const std::optional<platform::Rect> strip = platform::ElementRect(CaptionStrip))
    platform::SetWindowDragArea(MainWindow, *strip);
  platform::SetWindowEnabled(MainWindow, true);
  StartMediaControls();
}

MainLoopTurn RunMainLoopTurn(int wait_ms) {
  std::optional<platform::Event> event = platform::WaitEvent(wait_ms);
  if (!event) return {};
  const bool main_window = event->window == MainWindow;
  switch (event->kind) {
    case EventKind::Timer:
      if (main_window) OnTimer(event->timer);
      break;
    case EventKind::Shortcut:
      if (main_window) DispatchShortcut(event->command);
      break;
    case EventKind::LeftButtonDown:
      CaptureClickPoint();
      DispatchLeftButtonDown();
      break;
    case EventKind::MouseEnter:
    case EventKind::MouseLeave:
      if (main_window) DispatchHover(event->element, event->kind == EventKind::MouseEnter);
      break;
    case EventKind::Drop:
      if (main_window) playlist::DropHandler(event->dropped);
      break;
    case EventKind::Minimized:
      // A minimised window takes no input; a timer-119 event or the restore enables it again.
      if (main_window) platform::SetWindowEnabled(MainWindow, false);
      break;
    case EventKind::Restored:
      if (main_window) platform::SetWindowEnabled(MainWindow, true);
      break;
    case EventKind::CloseRequest:
      if (main_window) ExitFromMainWindow();
      break;
    case EventKind::MediaCommand:
      DispatchMediaCommand(event->command);
      break;
    case EventKind::MouseMove:
      break;
  }
  // Whatever the event changed of the play (a command, the heard entry, the end of the list),
  // the desktop's controls show it too; they hear only of what changed.
  if (!ExitDone) PublishPlayState();
  return {true, ExitDone};
}

void RunMainLoop() {
  EnterMainLoop();
  while (platform::WindowExists(MainWindow)) {
    const MainLoopTurn turn = RunMainLoopTurn(-1);
    if (turn.ended) return;
    if (!turn.had_event) {
      // A wait without a limit that ends empty: the window system is gone, and the window with it.
      platform::LogFailure("ui", "the window system stopped delivering events; Nightfold ends");
      platform::CloseWindow(MainWindow);
    }
  }
  if (!ExitDone) EndWithoutWindow();
}

void ExitFromMainWindow() {
  if (playback::PlayActive()) playback::StopFade();
  playback::StopPlayback(1);
  platform::CloseWindow(MainWindow);
  decoder_engine.Orvo_Free();
  ExitDone = true;
}

}  // namespace nf::ui
