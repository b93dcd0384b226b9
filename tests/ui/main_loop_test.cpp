// The main loop driven through the window system's queue, as a user drives it: the nine
// shortcuts under their conditions, a press on each element (the first one in the fixed order
// taking it), hover, drops, minimising and restoring, the play's two timers, and the two ways
// out. Plays are real: the synthetic decoder behind the loader and a fake device whose
// callbacks are held back, so that a play stays running until a test lets it end.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "engine/decoder_engine.h"
#include "tests/support/fake_decoder.h"
#include "tests/support/fake_output.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/main_loop_fixture.h"

namespace nf::test {
namespace {

using namespace std::chrono_literals;
using platform::EventKind;
using platform::Point;
using platform::Rect;

constexpr int kMain = ui::MainWindow;

Point Centre(int element) {
  const Rect r = RectOf(element);
  return {r.x + r.width / 2, r.y + r.height / 2};
}

class MainLoop : public MainLoopTest {
 protected:
  void SetUp() override {
    MainLoopTest::SetUp();
    platform::AnswerFileChooser(true, std::vector<std::u16string>{});
  }
  void TearDown() override {
    MainLoopTest::TearDown();
    platform::ScriptEventWaits({});
    platform::AnswerFileChooser(false);
  }

  static bool Press(int key, std::uint32_t modifiers = 0) {
    platform::SimulateKeyPress(kMain, key, modifiers);
    return Pump();
  }
  static bool ClickAt(Point p) {
    platform::SimulateLeftButtonDown(kMain, p.x, p.y);
    return Pump();
  }
  static bool ClickOn(int element) { return ClickAt(Centre(element)); }
  static void MoveTo(Point p) {
    platform::SimulateMouseMove(kMain, p.x, p.y);
    Pump();
  }
  static bool Change(EventKind kind) {
    platform::SimulateWindowChange(kMain, kind);
    return Pump();
  }

  // A running play of the current entry, its device holding its callbacks back.
  void StartPlay() {
    playback::StartPlayback();
    ASSERT_TRUE(playback::PlayActive());
  }

  std::size_t Starts() const { return OutputCallsNamed("Orva_ASIO_Start"); }

  // The colour of a button's corner: its fill, plain or hovered.
  static platform::Color Fill(int button) {
    const Rect r = RectOf(button);
    return Screen().At(r.x + 1, r.y + 1);
  }

  std::vector<std::u16string> EntryTitles() const {
    std::vector<std::u16string> titles;
    for (const auto& entry : playlist::Playlist) titles.push_back(entry.Title);
    return titles;
  }
};

// --- Entry ----------------------------------------------------------------------------------

TEST_F(MainLoop, EntryStartsTheDecoderForTheWindowAndEnablesIt) {
  platform::SetWindowEnabled(kMain, false);
  decoder_ = &BindFakeDecoder();
  ui::EnterMainLoop();
  std::vector<std::pair<std::string, std::int64_t>> calls;
  for (const auto& call : decoder_->Calls()) calls.push_back({call.name, call.value});
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::int64_t>>{
                       {"Orvo_Init", 44100}, {"Orvo_SetDevice", 0}, {"Orvo_SetConfig", 1}}));
  EXPECT_TRUE(platform::WindowEnabled(kMain));
}

// --- Shortcuts --------------------------------------------------------------------------------

TEST_F(MainLoop, SpaceStartsPausesAndResumes) {
  Press(platform::KeySpace);
  EXPECT_FALSE(playback::PlayActive()) << "an empty list has nothing to play";
  AddTracks(2);
  Press(platform::KeySpace);
  ASSERT_TRUE(playback::PlayActive());
  EXPECT_EQ(playback::PlayLit, 1);
  Press(platform::KeySpace);
  EXPECT_EQ(playback::Paused, 1);
  EXPECT_EQ(OutputCallsNamed("Orva_ASIO_ChannelPause"), 1u);
  Press(platform::KeySpace);
  EXPECT_EQ(playback::Paused, 0);
  EXPECT_TRUE(playback::PlayActive());
  EXPECT_EQ(Starts(), 1u);
}

TEST_F(MainLoop, PStartsOnlyWhenStoppedAndClearsPausedFirst) {
  AddTracks(2);
  playing::Paused = 1;  // left over from a play that ended while paused
  Press('P');
  ASSERT_TRUE(playback::PlayActive());
  EXPECT_EQ(playback::Paused, 0);
  Press('P');
  EXPECT_EQ(Starts(), 1u) << "P while playing does nothing";
}

TEST_F(MainLoop, SStopsAPlayAndOtherwiseOnlyClearsPaused) {
  AddTracks(1);
  StartPlay();
  Press('S');
  EXPECT_FALSE(playback::PlayActive());
  EXPECT_EQ(playback::PlayLit, 0);
  EXPECT_GT(OutputCallsNamed("Orva_ASIO_Free"), 0u);
  playing::Paused = 1;
  const std::size_t calls = OutputCalls(*output_).size();
  Press('S');
  EXPECT_EQ(playback::Paused, 0);
  EXPECT_EQ(OutputCalls(*output_).size(), calls) << "nothing to stop";
}

TEST_F(MainLoop, NGoesToTheNextEntryOnlyWhilePlaying) {
  AddTracks(3);
  Press('N');
  EXPECT_EQ(playlist::CurrentIndex, 0);
  EXPECT_FALSE(playback::PlayActive());
  StartPlay();
  Press('N');
  EXPECT_EQ(playlist::CurrentIndex, 1);
  EXPECT_TRUE(playback::PlayActive());
  EXPECT_EQ(Starts(), 2u);
}

TEST_F(MainLoop, DeleteAndShiftArrowsEditOnlyWhileStopped) {
  AddTracks(3);
  playlist::SetCurrentIndex(1);
  Press(platform::KeyUp, platform::ModifierShift);
  EXPECT_EQ(EntryTitles(), (std::vector<std::u16string>{u"Track 2", u"Track 1", u"Track 3"}));
  EXPECT_EQ(playlist::CurrentIndex, 0);
  Press(platform::KeyDown, platform::ModifierShift);
  EXPECT_EQ(EntryTitles(), (std::vector<std::u16string>{u"Track 1", u"Track 2", u"Track 3"}));
  EXPECT_EQ(playlist::CurrentIndex, 1);

  StartPlay();
  for (const auto& [key, modifiers] : {std::pair{platform::KeyDelete, 0u},
                                       {platform::KeyUp, platform::ModifierShift},
                                       {platform::KeyDown, platform::ModifierShift}}) {
    Press(key, modifiers);
    EXPECT_EQ(EntryTitles(), (std::vector<std::u16string>{u"Track 1", u"Track 2", u"Track 3"}))
        << key;
  }
  Press('S');
  Press(platform::KeyDelete);
  EXPECT_EQ(EntryTitles(), (std::vector<std::u16string>{u"Track 1", u"Track 3"}));
}

TEST_F(MainLoop, UpAndDownPageWhileShiftedArrowsDoNot) {
  AddEntries(20);  // the last page is the second: rows 9 to 20
  struct Step {
    int key;
    std::uint32_t modifiers;
    std::int32_t page;
  };
  const Step steps[] = {
      {platform::KeyUp, 0, 0},                            // already on the first page
      {platform::KeyDown, 0, 1},                          //
      {platform::KeyDown, 0, 1},                          // the last entry is shown
      {platform::KeyUp, platform::ModifierShift, 1},      // a move, not a page: the first
      {platform::KeyUp, 0, 0},                            // entry stays where it is
      {platform::KeyDown, platform::ModifierControl, 0},  // not a shortcut at all
  };
  for (const auto& [key, modifiers, page] : steps) {
    Press(key, modifiers);
    EXPECT_EQ(ui::PageIndex, page) << key << " " << modifiers;
  }
}

TEST_F(MainLoop, LettersActOnlyWithoutModifiers) {
  AddTracks(2);
  for (const std::uint32_t modifiers :
       {platform::ModifierShift, platform::ModifierControl, platform::ModifierAlt}) {
    Press('P', modifiers);
    EXPECT_FALSE(playback::PlayActive()) << modifiers;
  }
  StartPlay();
  for (const std::uint32_t modifiers :
       {platform::ModifierShift, platform::ModifierControl, platform::ModifierAlt}) {
    Press('S', modifiers);
    Press('N', modifiers);
    Press(platform::KeySpace, modifiers);
    EXPECT_TRUE(playback::PlayActive()) << modifiers;
    EXPECT_EQ(playlist::CurrentIndex, 0) << modifiers;
    EXPECT_EQ(playback::Paused, 0) << modifiers;
  }
}

// --- Clicks -----------------------------------------------------------------------------------

TEST_F(MainLoop, ClickRectanglesAreHalfOpenInScreenCoordinates) {
  const Rect window = *platform::WindowScreenRect(kMain);
  const Rect next = *platform::ElementScreenRect(ui::NextButton);
  struct Case {
    Point at;
    bool in_window;
    bool in_next;
    bool in_open;
  };
  const Case cases[] = {
      {{window.x, window.y}, true, false, false},
      {{window.x + 998, window.y + 598}, true, false, false},
      {{window.x + 999, window.y}, false, false, false},
      {{window.x, window.y + 599}, false, false, false},
      {{window.x - 1, window.y}, false, false, false},
      {{next.x, next.y}, true, true, false},
      {{window.x + 273, next.y}, true, true, false},
      {{window.x + 274, next.y}, true, true, true},  // the two columns the buttons share
      {{window.x + 275, next.y + 28}, true, true, true},
      {{window.x + 276, next.y}, true, false, true},
      {{window.x + 275, next.y + 29}, false, false, false},  // below the window
  };
  for (const auto& [at, in_window, in_next, in_open] : cases) {
    ui::ClickPoint = {at.x, at.y};
    EXPECT_EQ(ui::ClickInWindow(), in_window) << at.x - window.x << "," << at.y - window.y;
    EXPECT_EQ(ui::ClickInElement(ui::NextButton), in_next) << at.x - window.x;
    EXPECT_EQ(ui::ClickInElement(ui::OpenButton), in_open) << at.x - window.x;
  }
}

TEST_F(MainLoop, APressCapturesTheCursorOnTheScreen) {
  const Rect window = *platform::WindowScreenRect(kMain);
  ClickAt({500, 300});  // on the picture: nothing to do there
  EXPECT_EQ(ui::ClickPoint.x, window.x + 500);
  EXPECT_EQ(ui::ClickPoint.y, window.y + 300);
}

TEST_F(MainLoop, TheSharedColumnsOfNextAndOpenGoToNext) {
  AddTracks(4);
  StartPlay();
  ClickAt({274, 580});
  EXPECT_EQ(playlist::CurrentIndex, 1);
  ClickAt({275, 598});
  EXPECT_EQ(playlist::CurrentIndex, 2);
  EXPECT_TRUE(platform::TakeFileChooserRecords().empty());
  ClickAt({276, 580});
  EXPECT_EQ(platform::TakeFileChooserRecords().size(), 1u) << "just right of next: open";
  EXPECT_EQ(playlist::CurrentIndex, 2);
  EXPECT_TRUE(playback::PlayActive());
}

TEST_F(MainLoop, PlayAndPauseButtonsActUnderTheirConditions) {
  AddTracks(2);
  ClickOn(ui::PauseButton);
  EXPECT_EQ(playback::Paused, 0) << "nothing plays: pause does nothing";
  ClickOn(ui::PlayButton);
  ASSERT_TRUE(playback::PlayActive());
  ClickOn(ui::PlayButton);
  EXPECT_EQ(Starts(), 1u) << "play while playing does nothing";
  ClickOn(ui::PauseButton);
  EXPECT_EQ(playback::Paused, 1);
  ClickOn(ui::PauseButton);
  EXPECT_EQ(playback::Paused, 0);
}

// A clicked button is repainted plain while the mouse is still over it, where its condition
// says so; the hover colour stays otherwise.
TEST_F(MainLoop, ClickedButtonsAreRepaintedPlainWhereTheirActionSaysSo) {
  AddTracks(3);
  struct Case {
    const char* what;
    int button;
    bool playing;
    bool repainted;
  };
  const Case cases[] = {
      {"stop, stopped", ui::StopButton, false, true},
      {"clear, stopped", ui::ClearButton, false, true},
      {"next, stopped", ui::NextButton, false, false},
      {"open, cancelled", ui::OpenButton, false, false},
      {"stop, playing", ui::StopButton, true, true},
      {"clear, playing", ui::ClearButton, true, true},
      {"next, playing", ui::NextButton, true, true},
  };
  for (const auto& [what, button, playing, repainted] : cases) {
    if (playlist::Playlist.empty()) AddTracks(3);
    if (playing && !playback::PlayActive()) StartPlay();
    MoveTo(Centre(button));
    ASSERT_EQ(Fill(button), kButtonHoverColor) << what;
    ClickOn(button);
    EXPECT_EQ(Fill(button), repainted ? kWindowColor : kButtonHoverColor) << what;
    MoveTo({500, 300});
  }
}

TEST_F(MainLoop, OpenRepaintsItsButtonOnceTheChosenFilesAreIn) {
  platform::AnswerFileChooser(true, std::vector<std::u16string>{u"/nowhere/notes.txt"});
  MoveTo(Centre(ui::OpenButton));
  ClickOn(ui::OpenButton);
  EXPECT_EQ(
      platform::TakeFileChooserRecords(),
      (std::vector<platform::FileChooserRecord>{
          {u"Open Audio files",
           u"*.WAV,*.FLAC,*.AIFF,*.AIF,*.CUE|*.WAV;*.FLAC;*.AIFF;*.AIF;*.CUE|Cue (*.CUE)|*.CUE"}}));
  EXPECT_EQ(Fill(ui::OpenButton), kWindowColor);
}

TEST_F(MainLoop, ClearEmptiesTheListOnlyWhileStopped) {
  AddTracks(3);
  StartPlay();
  ClickOn(ui::ClearButton);
  EXPECT_EQ(playlist::Playlist.size(), 3u);
  ClickOn(ui::StopButton);
  EXPECT_FALSE(playback::PlayActive());
  ClickOn(ui::ClearButton);
  EXPECT_TRUE(playlist::Playlist.empty());
}

TEST_F(MainLoop, ARowIsSelectedByAClickOnlyWhileStopped) {
  AddTracks(3);
  const Rect row = LeftRow(2);
  ClickAt({row.x + 40, row.y + 5});
  EXPECT_EQ(playlist::CurrentIndex, 2);
  ClickAt({LeftRow(0).x + 40, LeftRow(0).y + 5});
  EXPECT_EQ(playlist::CurrentIndex, 0);
  StartPlay();
  ClickAt({row.x + 40, row.y + 5});
  EXPECT_EQ(playlist::CurrentIndex, 0);
}

TEST_F(MainLoop, TheArrowsPage) {
  AddEntries(20);
  ClickOn(ui::PageUpArrow);
  EXPECT_EQ(ui::PageIndex, 0);
  ClickOn(ui::PageDownArrow);
  EXPECT_EQ(ui::PageIndex, 1);
  ClickOn(ui::PageDownArrow);
  EXPECT_EQ(ui::PageIndex, 1);
  ClickOn(ui::PageUpArrow);
  EXPECT_EQ(ui::PageIndex, 0);
}

TEST_F(MainLoop, PressesOnNoElementAndOnTheCaptionDoNothing) {
  AddTracks(3);
  playlist::SetCurrentIndex(1);
  const platform::PixelGrid before = Screen();
  // The picture, the right panel, the rate indicator, the total time, the caption strip.
  for (const Point at : {Point{500, 300}, Centre(ui::RightPanel), Centre(ui::RateIndicator),
                         Centre(ui::TotalTimeDisplay), Point{450, 10}, Point{0, 0}}) {
    EXPECT_FALSE(ClickAt(at)) << at.x << "," << at.y;
    EXPECT_FALSE(playback::PlayActive());
    EXPECT_EQ(playlist::CurrentIndex, 1);
    EXPECT_EQ(playlist::Playlist.size(), 3u);
  }
  EXPECT_TRUE(platform::TakeFileChooserRecords().empty());
  EXPECT_EQ(Screen().pixels, before.pixels);
  EXPECT_TRUE(platform::WindowExists(kMain));
}

// --- Hover ------------------------------------------------------------------------------------

TEST_F(MainLoop, EnteringAndLeavingAButtonRepaintsIt) {
  struct Case {
    int button;
    platform::Color plain;
    platform::Color hovered;
  };
  const Case cases[] = {
      {ui::CloseButton, kCloseBackColor, kCaptionTextColor},
      {ui::MinimizeButton, kMinimizeBackColor, kMinimizeHoverColor},
      {ui::StopButton, kWindowColor, kButtonHoverColor},
      {ui::PlayButton, kWindowColor, kButtonHoverColor},
      {ui::PauseButton, kWindowColor, kButtonHoverColor},
      {ui::NextButton, kWindowColor, kButtonHoverColor},
      {ui::OpenButton, kWindowColor, kButtonHoverColor},
      {ui::ClearButton, kWindowColor, kButtonHoverColor},
  };
  for (const auto& [button, plain, hovered] : cases) {
    MoveTo(Centre(button));
    EXPECT_EQ(Fill(button), hovered) << button;
    MoveTo({500, 300});
    EXPECT_EQ(Fill(button), plain) << button;
  }
  // Canvases without a painter of hover are left alone.
  const platform::PixelGrid before = Screen();
  for (const int element : {ui::LeftPanel, ui::RightPanel, ui::PageUpArrow, ui::RateIndicator}) {
    MoveTo(Centre(element));
    MoveTo({500, 300});
  }
  EXPECT_EQ(Screen().pixels, before.pixels);
}

// --- Drops, minimising, the timers ------------------------------------------------------------

TEST_F(MainLoop, ADroppedFolderGoesToTheDropHandler) {
  AddEntries(20);
  Press(platform::KeyDown);
  ASSERT_EQ(ui::PageIndex, 1);
  std::filesystem::create_directories(folder_.path() / "album");
  platform::SimulateDrop(kMain, {platform::FromUtf8((folder_.path() / "album").string())});
  Pump();
  EXPECT_EQ(ui::PageIndex, 0) << "a dropped folder shows the list from its first row";
  EXPECT_EQ(playlist::Playlist.size(), 20u) << "the folder holds nothing to add";
}

TEST_F(MainLoop, MinimisedTheWindowTakesNoInputUntilRestored) {
  AddTracks(2);
  AddEntries(18);
  Change(EventKind::Minimized);
  EXPECT_FALSE(platform::WindowEnabled(kMain));
  Press(platform::KeySpace);
  Press(platform::KeyDown);
  ClickOn(ui::PlayButton);
  MoveTo(Centre(ui::StopButton));
  std::filesystem::create_directories(folder_.path() / "empty");
  platform::SimulateDrop(kMain, {platform::FromUtf8((folder_.path() / "empty").string())});
  Pump();
  EXPECT_FALSE(playback::PlayActive());
  EXPECT_EQ(ui::PageIndex, 0);
  EXPECT_EQ(Fill(ui::StopButton), kWindowColor);

  Change(EventKind::Restored);
  EXPECT_TRUE(platform::WindowEnabled(kMain));
  Press(platform::KeyDown);
  EXPECT_EQ(ui::PageIndex, 1);
  Press(platform::KeySpace);
  EXPECT_TRUE(playback::PlayActive());
}

TEST_F(MainLoop, TimerOneNineteenEndsTheListAndEnablesTheWindow) {
  // Alone, with nothing at its end: the window is enabled, even while minimised.
  Change(EventKind::Minimized);
  ASSERT_TRUE(platform::AddWindowTimer(kMain, playback::EndOfListTimer, 200));
  platform::SleepMs(200);
  Pump();
  EXPECT_TRUE(platform::WindowEnabled(kMain));
  platform::RemoveWindowTimer(kMain, playback::EndOfListTimer);

  // At a play's end: the audio thread asks for it, and its event takes the play down.
  track_bytes_ = 8000;
  AddTracks(1);
  StartPlay();
  device_runs_ = true;
  ASSERT_TRUE(platform::WaitForThread(playback::AudioThreadId, 20000));
  ASSERT_TRUE(platform::WindowTimerRunning(kMain, playback::EndOfListTimer));
  platform::SleepMs(200);
  Pump();
  EXPECT_FALSE(playback::PlayActive());
  EXPECT_EQ(playback::PlayLit, 0);
  EXPECT_FALSE(platform::WindowTimerRunning(kMain, playback::EndOfListTimer));
}

TEST_F(MainLoop, TimerOneSeventeenTicksOnlyWhileAPlayRuns) {
  ASSERT_TRUE(platform::AddWindowTimer(kMain, playback::NowPlayingTimer, 200));
  ui::LastShownSecond = 7;
  platform::SleepMs(200);
  Pump();
  EXPECT_EQ(ui::LastShownSecond, 7) << "stopped: the tick is passed over";

  AddTracks(1);
  StartPlay();
  EXPECT_EQ(ui::LastShownSecond, -2);
  platform::SleepMs(200);
  Pump();
  EXPECT_EQ(ui::LastShownSecond, 0) << "the tick drew the playing row";
  EXPECT_EQ(playlist::Playlist[0].Position, 1) << "and numbered the list";
}

// --- The ways out -----------------------------------------------------------------------------

// What the way out did: the calls of both engines in order, the output's levels left out.
struct WayOut {
  bool ended = false;
  std::vector<std::string> output;
  std::vector<std::string> decoder;
  std::size_t levels = 0;
  bool operator==(const WayOut&) const = default;
};
void PrintTo(const WayOut& way, std::ostream* out) {
  *out << (way.ended ? "ended" : "running") << ", " << way.levels << " levels; output:";
  for (const auto& call : way.output) *out << " " << call;
  *out << "; decoder:";
  for (const auto& call : way.decoder) *out << " " << call;
}

TEST_F(MainLoop, ACloseRequestLeavesExactlyAsTheCloseButtonDoes) {
  const auto leave = [this](bool playing, auto&& close) {
    AddTracks(2);
    if (playing) StartPlay();
    output_->calls.clear();
    const std::size_t decoder_calls_before = decoder_->Calls().size();
    WayOut way;
    way.ended = close();
    way.output = CallsBesideLevels(*output_);
    way.levels = LevelsSet(*output_).size();
    // The engine's own start and end, which only the main thread calls: the audio thread's
    // reads and releases on its way out may fall anywhere among the rest.
    const auto calls = decoder_->Calls();
    for (std::size_t i = decoder_calls_before; i < calls.size(); ++i)
      if (calls[i].name == "Orvo_Init" || calls[i].name == "Orvo_Free")
        way.decoder.push_back(calls[i].name);
    EXPECT_FALSE(platform::WindowExists(kMain));
    EXPECT_EQ(playback::AudioThreadId, 0u) << "the audio thread has ended";
    EXPECT_FALSE(output_->started) << "no output runs";
    // The window is built anew for the next round.
    TearDown();
    SetUp();
    return way;
  };
  for (const bool playing : {true, false}) {
    SCOPED_TRACE(playing ? "playing" : "stopped");
    const WayOut by_button = leave(playing, [] { return ClickOn(ui::CloseButton); });
    const WayOut by_request = leave(playing, [] { return Change(EventKind::CloseRequest); });
    EXPECT_TRUE(by_button.ended);
    EXPECT_EQ(by_request, by_button);
    // The play fades out first; the decoder engine is freed last, after the window closed.
    EXPECT_EQ(by_button.levels > 0, playing);
    ASSERT_FALSE(by_button.decoder.empty());
    EXPECT_EQ(by_button.decoder.back(), "Orvo_Free");
  }
}

TEST_F(MainLoop, RunMainLoopReturnsAfterTheCloseForItsCallerToEnd) {
  platform::ScriptEventWaits([] {
    if (platform::WindowExists(kMain))
      platform::SimulateWindowChange(kMain, EventKind::CloseRequest);
  });
  ui::RunMainLoop();
  platform::ScriptEventWaits({});
  EXPECT_FALSE(platform::WindowExists(kMain));
  EXPECT_EQ(decoder_->Calls().back().name, "Orvo_Free");
}

TEST_F(MainLoop, AWindowThatVanishesEndsTheLoopAndShutsThePlayDown) {
  AddTracks(1);
  StartPlay();
  // Another window of the program, to wake the wait once the main window is gone.
  ASSERT_TRUE(platform::OpenWindow(99, {0, 0, 50, 50}, u"other", platform::WindowBorderless));
  int waits = 0;
  platform::ScriptEventWaits([&waits] {
    if (++waits != 2) return;
    platform::CloseWindow(kMain);
    platform::SimulateLeftButtonDown(99, 5, 5);
  });
  platform::SimulateKeyPress(kMain, 'P', 0);  // a first event, handled while the window is there
  ui::RunMainLoop();
  platform::ScriptEventWaits({});
  EXPECT_GE(waits, 2);
  EXPECT_FALSE(platform::ThreadRunning(playing::AudioThreadId));
  EXPECT_FALSE(output_->started);
  EXPECT_EQ(decoder_->Calls().back().name, "Orvo_Free");
}

}  // namespace
}  // namespace nf::test
