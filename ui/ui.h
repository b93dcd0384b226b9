// ui.h — the user interface's front door: the window's object numbers, palette and fonts, its
// shared state (paging, now playing, the click point) and its painters.
//
// Ownership: the user interface alone writes the state below (the palette once, by InitPalette;
// the paging by the panels and the now-playing display; the rest by the modules named beside
// it). Nothing below the user interface reads it: the list and the playback side learn nothing
// of the window but what their notifications tell it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/asio_output.h"
#include "platform/fonts.h"
#include "playlist/playlist.h"

namespace nf::ui {

// --- Object numbers: windows, elements, images, fonts -----------------------------------------

inline constexpr int MainWindow = 20;
inline constexpr int DeviceDialog = 21;

inline constexpr int CloseButton = 30;
inline constexpr int MinimizeButton = 31;
inline constexpr int CaptionStrip = 32;
inline constexpr int RateIndicator = 33;
inline constexpr int PlayButton = 34;
inline constexpr int StopButton = 35;
inline constexpr int NextButton = 36;
inline constexpr int PauseButton = 37;
inline constexpr int OpenButton = 38;
inline constexpr int ClearButton = 39;
inline constexpr int TotalTimeDisplay = 40;
inline constexpr int BackgroundCanvas = 42;
inline constexpr int LeftPanel = 43;
inline constexpr int RightPanel = 45;
inline constexpr int PageUpArrow = 48;
inline constexpr int PageDownArrow = 49;

// The device dialog's elements: row k of the list is DeviceRowFirst + k, its output toggle
// OutputToggleFirst + k.
inline constexpr int DeviceRowFirst = 120;
inline constexpr int OutputToggleFirst = 200;
inline constexpr int DialogCloseMark = 500;
inline constexpr int DialogHeading = 501;
inline constexpr int DialogEscapeCommand = 398;  // shortcut command of Escape in the dialog

inline constexpr int BackgroundImage = 41;
inline constexpr int LeftPanelImage = 44;
inline constexpr int RightPanelImage = 46;
inline constexpr int RowStripImage = 47;

// The font numbers live with the fonts, where the list measures titles in RowFont too.
using platform::ButtonFont;
using platform::CaptionFont;
using platform::DialogFont;
using platform::RowFont;

// --- Palette: colours stored as 0xBBGGRR, set by InitPalette -----------------------------------

inline std::uint32_t WindowColor = 0;
inline std::uint32_t ButtonHoverColor = 0;
inline std::uint32_t ButtonTextColor = 0;
inline std::uint32_t PlayLitColor = 0;
inline std::uint32_t PausedColor = 0;
inline std::uint32_t CaptionBackColor = 0;
inline std::uint32_t CaptionTextColor = 0;
inline std::uint32_t CloseBackColor = 0;
inline std::uint32_t MinimizeBackColor = 0;
inline std::uint32_t MinimizeHoverColor = 0;
inline std::uint32_t RowColor = 0;
inline std::uint32_t CurrentRowColor = 0;
inline std::uint32_t ProgressColor = 0;
inline std::uint32_t DialogBackColor = 0;
inline std::uint32_t DialogTextColor = 0;
inline std::uint32_t DialogHoverColor = 0;
inline std::uint32_t DialogGreyColor = 0;
// The right panel's two colours are fixed values of its painter.
inline constexpr std::uint32_t MirrorRowColor = 0x193136;
inline constexpr std::uint32_t MirrorCurrentRowColor = 0x294146;

// --- Main window geometry ----------------------------------------------------------------------

inline constexpr int MainWindowWidth = 999;
inline constexpr int MainWindowHeight = 599;
inline constexpr int PanelWidth = 310;
inline constexpr int PanelHeight = 416;
inline constexpr int RowHeight = 26;

// --- Playlist panels: paging ----------------------------------------------------------------

inline constexpr std::int8_t PageStep = 8;      // entries one page step moves
inline constexpr std::int8_t RowsPerPage = 16;  // rows shown per panel
inline std::int32_t PageIndex = 0;  // the first row shown is PageIndex * PageStep; panels and
                                    // the now-playing display write it

// --- Event loop ----------------------------------------------------------------------------------

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
// Where the last left-button press was, in screen coordinates; written by the event loop, read
// by the row selection.
inline ScreenPoint ClickPoint;

// The main window's shortcut commands (keys without modifiers unless named).
inline constexpr int SpaceCommand = 200;
inline constexpr int StopKeyCommand = 201;   // S
inline constexpr int PlayKeyCommand = 202;   // P
inline constexpr int NextKeyCommand = 203;   // N
inline constexpr int DeleteCommand = 204;    // Delete
inline constexpr int PageUpCommand = 205;    // Up
inline constexpr int PageDownCommand = 206;  // Down
inline constexpr int MoveUpCommand = 207;    // Shift+Up
inline constexpr int MoveDownCommand = 208;  // Shift+Down

// Runs the main window until the program is to end. It starts the decoder engine for the
// window, adds the nine shortcuts, lets the window take input, and then hands each event to its
// handler: clicks by the element under the cursor, hover to the button painters, shortcuts,
// drops, minimising and restoring, the play's timers 117 and 119, the close request, and the
// desktop's media keys and controls (offered on the session bus, where there is one, and told
// of the play after every event).
// It returns in two ways, and after both the caller ends the program at once with ExitProgram,
// which the user interface may not call itself:
//  - the close button or the window system's close request: ExitFromMainWindow has run, so the
//    whole way out reads: a fade when a play runs, the play taken down keeping its buffers, the
//    window closed, the decoder engine freed, then ExitProgram (exit code 0);
//  - the window vanished otherwise: the loop's end has taken down a play still running, stopped
//    and freed the output library and freed the decoder engine; then ExitProgram.
void RunMainLoop();
// ClickPoint := where the window system last saw the cursor, on the screen.
void CaptureClickPoint();
// Whether ClickPoint lies inside the main window, or inside an element of it. Rectangles are
// in screen coordinates and half-open: left <= x < left + width, top <= y < top + height.
bool ClickInWindow();
bool ClickInElement(int element);
// The way out of the close button and of the close request: StopFade when a play runs, the play
// taken down keeping its buffers, the window closed, the decoder engine freed. RunMainLoop
// returns as soon as this has run, for its caller to end the program.
void ExitFromMainWindow();

// --- Now-playing display -------------------------------------------------------------------------

inline std::u16string NowPlayingTitle;    // the playing row's text, copied at every tick
inline std::int64_t LastShownSecond = 0;  // second of music last drawn; -2 before a play draws
inline playlist::EntryIdType LastSeenEntryId = 0;  // entry the list was last renumbered for;
                                                   // 0 after stop
inline std::int32_t PlayingRow = 0;  // row of the playing entry on the page shown, from 1

// --- The device in use ---------------------------------------------------------------------------

// Written only by the three calls below: the device dialog's choice, or the launch sequence's
// saved pair and silent reselection of the saved device. Read by the transport, the probe and
// the settings file.
extern const engine::DeviceEntry& SelectedDevice;  // empty until a device is chosen
extern const std::int8_t& SelectedDeviceIndex;     // the device's number for playback
extern const std::int8_t& OutputChannel;           // first channel of the pair played on
// The dialog's choice: the device (its Index is the number played on) and the pair.
void ChooseDevice(const engine::DeviceEntry& device, std::int8_t output_channel);
// The saved device found again: the record as probed just now (its Index left 0) and the
// number it has now. The pair stays as it is.
void ReselectDevice(const engine::DeviceEntry& device, std::int8_t device_index);
// The pair saved with the device, before it is looked for.
void ChooseOutputChannel(std::int8_t output_channel);

// --- Device dialog and the device probes -----------------------------------------------------

inline constexpr int MaxListedDevices = 12;
// Devices whose names hold one of these, in any letter case, are listed but cannot be chosen.
inline constexpr std::u16string_view ExcludedDeviceNames[] = {u"asio4all", u"realtek", u"xmos"};
bool IsExcludedDeviceName(std::u16string_view name);

// Both probes work on the device the output library has just initialised. ProbeDeviceRates sets
// the ten rate flags (the 48 kHz family only when 44,100 Hz is accepted; each family stops at its
// first refusal); ProbeOutputPairs sets Out2Channel.
void ProbeDeviceRates(engine::DeviceEntry& device);
void ProbeOutputPairs(engine::DeviceEntry& device);
// A dialog row's text: the name cut to 60 characters and, when 44,100 Hz was accepted, the
// accepted rates up to 384 kHz ("  pcm 44.1/48.0/96.0 kHz").
std::u16string DeviceRowText(const engine::DeviceEntry& device);

// Lists the devices (at most MaxListedDevices), each tested now, and waits for the user. True
// once a row has been chosen: the dialog is closed and SelectedDevice, SelectedDeviceIndex and
// OutputChannel hold the choice. False when the user left it with its close mark or Escape (or
// it could not be opened): the dialog is closed too, and the caller ends the program at once
// with ExitProgram, which this side may not call itself.
[[nodiscard]] bool RunDeviceDialog();

// --- Skin and main window --------------------------------------------------------------------

void InitPalette();
// Opens the four fonts; says so once when one of them cannot be found at all.
void LoadFonts();
// Creates and paints the whole main window, invisible (alpha 0), and installs the painters as
// the playlist's notifications and the transport's window calls.
void BuildMainWindow();
// 0 invisible .. 255 opaque; nothing for a window that does not exist.
void SetWindowAlpha(int window, std::uint8_t alpha);

// Button painters: hovered is 1 while the mouse is over the button.
void PaintStopButton(std::uint8_t hovered);
void PaintPlayButton(std::uint8_t hovered);
void PaintPauseButton(std::uint8_t hovered);
void PaintNextButton(std::uint8_t hovered);
void PaintOpenButton(std::uint8_t hovered);
void PaintClearButton(std::uint8_t hovered);
void PaintCloseButton(std::uint8_t hovered);
void PaintMinimizeButton(std::uint8_t hovered);

// --- Playlist panels -----------------------------------------------------------------------------

void RedrawPanels();
// Draws one appended entry's row, placed by its index as if the first page were shown.
void DrawNewRow(std::int32_t index, const std::u16string& display_title);
void ResetPanels();
void PaintPageArrows(std::uint8_t shown);
// Makes the row under ClickPoint current (a click below the last entry changes nothing).
void SelectClickedRow();
// Shows the list from its first row (a dropped folder is about to be added).
void ShowFirstPage();
void PageUp();
void PageDown();
// The list's notice that the current entry moved one place from `from`: keeps it on the page
// shown, then redraws both panels.
void FollowMovedEntry(std::int32_t from, playlist::MoveDirection direction);
// The page that keeps an entry moved from `from` in view, given the page shown.
std::int32_t PageKeepingMovedEntry(std::int32_t page, std::int32_t from,
                                   playlist::MoveDirection direction);
// Repaints the playing row plainly, without its progress colouring.
void PaintPlayingRow();

// --- Now-playing and time displays -----------------------------------------------------------

// Handler of timer 117 while a play runs.
void NowPlayingTick();
void PaintTotalTime();
// text: the rate in kHz with one decimal ("44.1"), or empty for a blank indicator.
void PaintRateIndicator(const std::u16string& text);

// The texts and rules the displays use.
std::u16string TotalTimeText(std::int64_t total_bytes, std::int32_t sample_rate);
std::u16string RateIndicatorText(const std::u16string& khz);
// The played part of a title: (played x characters) / length + 1 whole characters.
std::u16string ProgressPrefix(const std::u16string& title, std::int64_t played_bytes,
                              std::int64_t length_bytes);
// The page to show once the entry at `index` starts playing, given the page shown.
std::int32_t PageFollowingEntry(std::int32_t page, std::int32_t index);

}  // namespace nf::ui
