// input_dispatch.cpp — which input reaches which handler, under which condition: a press goes to
// the first element under the cursor in a fixed order (where two elements overlap, the earlier
// one takes it), a shortcut to its command, and the mouse entering or leaving a button to its
// painter. A handler whose condition fails is passed over without a word.
#include "platform/platform.h"
#include "playback/playback_state.h"
#include "playlist/playlist.h"
#include "ui/internal/main_loop.h"
#include "ui/ui.h"

namespace nf::ui {
namespace {

bool Stopped() {
  return !playback::PlayActive();
}

bool Contains(const std::optional<platform::Rect>& rect) {
  return rect && rect->Contains({ClickPoint.x, ClickPoint.y});
}

// What a click on each element does.
void OnClearButton() {
  if (Stopped()) playlist::EmptyPlaylist();
  PaintClearButton(0);
}
void OnStopButton() {
  playback::StopCommand();
  PaintStopButton(0);
}
void OnNextButton() {
  if (playback::NextInput()) PaintNextButton(0);
}
void OnLeftPanel() {
  if (!Stopped()) return;
  SelectClickedRow();
  RedrawPanels();
}
void OnCloseButton() {
  ExitFromMainWindow();
}
void OnMinimizeButton() {
  platform::MinimizeWindow(MainWindow);
}
// The window system moves the window for a press on the caption strip (its drag area) before
// this loop could see it; a press that reaches the loop there is taken, so that nothing under
// the strip gets it.
void OnCaptionStrip() {}

struct ClickTarget {
  int element;
  void (*action)();
};
// The order in which the elements are tested: the first one under the cursor gets the press.
// The open button's two leftmost columns lie under the next button, which is tested first.
constexpr ClickTarget kClickOrder[] = {
    {CaptionStrip, OnCaptionStrip},
    {ClearButton, OnClearButton},
    {StopButton, OnStopButton},
    {PlayButton, playback::PlayInput},
    {PauseButton, playback::PauseButtonInput},
    {NextButton, OnNextButton},
    // The open button is repainted plain by the list once the chosen files have been taken in.
    {OpenButton, playlist::OpenFilesDialog},
    {LeftPanel, OnLeftPanel},
    {PageUpArrow, PageUp},
    {PageDownArrow, PageDown},
    {CloseButton, OnCloseButton},
    {MinimizeButton, OnMinimizeButton},
};

struct HoverTarget {
  int element;
  void (*paint)(std::uint8_t hovered);
};
constexpr HoverTarget kHoverPainters[] = {
    {CloseButton, PaintCloseButton}, {MinimizeButton, PaintMinimizeButton},
    {StopButton, PaintStopButton},   {PlayButton, PaintPlayButton},
    {PauseButton, PaintPauseButton}, {NextButton, PaintNextButton},
    {OpenButton, PaintOpenButton},   {ClearButton, PaintClearButton},
};

}  // namespace

void CaptureClickPoint() {
  ClickPoint = {};
  const platform::Point cursor = platform::CursorScreenPosition();
  ClickPoint = {cursor.x, cursor.y};
}

bool ClickInWindow() {
  return Contains(platform::WindowScreenRect(MainWindow));
}

bool ClickInElement(int element) {
  return Contains(platform::ElementScreenRect(element));
}

void DispatchLeftButtonDown() {
  if (!ClickInWindow()) return;
  for (const auto& [element, action] : kClickOrder) {
    if (!ClickInElement(element)) continue;
    action();
    return;
  }
}

void DispatchShortcut(int command) {
  switch (command) {
    case SpaceCommand:
      return playback::SpaceInput();
    case StopKeyCommand:
      return playback::StopCommand();
    case PlayKeyCommand:
      return playback::PlayInput();
    case NextKeyCommand:
      playback::NextInput();
      return;
    case DeleteCommand:
      if (Stopped()) playlist::DeleteCurrentEntry();
      return;
    case PageUpCommand:
      return PageUp();
    case PageDownCommand:
      return PageDown();
    case MoveUpCommand:
      if (Stopped()) playlist::MoveCurrentEntry(playlist::MoveUp);
      return;
    case MoveDownCommand:
      if (Stopped()) playlist::MoveCurrentEntry(playlist::MoveDown);
      return;
    default:
      return;
  }
}

void DispatchHover(int element, bool entered) {
  for (const auto& [button, paint] : kHoverPainters)
    if (button == element) return paint(entered ? 1 : 0);
}

}  // namespace nf::ui
