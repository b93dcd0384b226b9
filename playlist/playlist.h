// playlist.h — the play list: its entries, the current entry, the running total, the list's one
// sample rate and the entry ids, with the four editing operations.
//
// Ownership: the playlist's modules alone write this state. Everyone reads it through the const
// names below on the main thread and changes it through the functions here. The playback side
// reads only through the calls marked safe from any thread. The list never reads the state of
// the modules above it: it tells the window through PlaylistNotifications and asks whether a
// play is active through ListQueries, both installed by the program at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/asio_output.h"

namespace nf::playlist {

// An entry's identity: unique for the run, 2, 4, 6, ... The playback side and the now-playing
// display find the playing entry by it.
using EntryIdType = std::int32_t;

struct PlaylistEntry {
  std::u16string FilePath;      // the audio file (for a CUE track, the file the sheet names)
  std::u16string Title;         // shown by the now-playing display
  std::u16string Extension;     // without the dot, in whatever case it came; compare caselessly
  std::int32_t SampleRate = 0;  // Hz; equals ListSampleRate
  std::u16string DisplayTitle;  // Title shortened to fit a panel row
  std::uint8_t IsCueTrack = 0;
  std::int64_t StartOffset = 0;  // CUE track: first byte of the track in the decoded file
  std::int64_t EndOffset = 0;    // CUE track: just past its last byte
  std::int64_t LengthBytes = 0;  // decoded bytes, 8 a frame
  EntryIdType EntryId = 0;
  std::int32_t Position = 0;  // place from 1, as last numbered by the now-playing display
};

inline constexpr std::int32_t MaxPlaylistEntries = 96;

// The list, read-only outside this module. Main thread.
extern const std::vector<PlaylistEntry>& Playlist;
// The highlighted entry; may equal the count after the last entry was deleted. Written by the
// editing operations and through SetCurrentIndex (a click, the next-track step, the playing
// entry changing).
extern const std::int32_t& CurrentIndex;
extern const std::int64_t& PlaylistTotalBytes;  // sum of the entries' LengthBytes
// 0 while no entry has fixed it; fixed by the first accepted track, freed only by clear.
extern const std::int32_t& ListSampleRate;
extern const EntryIdType& NextEntryId;  // the id last made; never reset

enum MoveDirection { MoveUp, MoveDown };

// What the list tells the window. The user interface installs its painters when it builds the
// main window; tests install recorders. An empty slot is passed over.
struct PlaylistNotifications {
  void (*DrawNewRow)(std::int32_t index, const std::u16string& display_title) = nullptr;
  void (*RedrawPanels)() = nullptr;
  void (*ResetPanels)() = nullptr;
  void (*PaintTotalTime)() = nullptr;
  void (*PaintRateIndicator)(const std::u16string& text) = nullptr;
  // The entry at `from` moved one place in `direction` and stays current: the window keeps it
  // on the page shown and redraws the panels.
  void (*EntryMoved)(std::int32_t from, MoveDirection direction) = nullptr;
  // A folder was dropped: the window shows the list from its first row (page 0) and redraws
  // both panels, before the folder's files are added.
  void (*ShowFirstPage)() = nullptr;
  // The file chooser has closed with files taken in, or could not be shown: the window paints
  // the open button in its normal state (a cancel leaves it as it is).
  void (*FileChooserClosed)() = nullptr;
};
void InstallNotifications(const PlaylistNotifications& notifications);

// What the list asks of the program above it. Without an answer, no play is active.
struct ListQueries {
  bool (*PlayActive)() = nullptr;  // playing or paused: removing and reordering are refused
  // The device in use, whose accepted rates limit the tracks a probe takes; without an answer,
  // an empty record (no rate flag: 44.1 kHz at most).
  engine::DeviceEntry (*SelectedDevice)() = nullptr;
};
void InstallQueries(const ListQueries& queries);

// Appends a copy of a complete entry when the list has room; drops it silently otherwise. Gives
// the window's message queue one turn in either case.
void AppendEntry(const PlaylistEntry& entry);
// Removes the current entry while stopped, when at least two entries remain.
void DeleteCurrentEntry();
// Moves the current entry one place while stopped; the window keeps it on the page shown.
void MoveCurrentEntry(MoveDirection direction);
// Removes every entry and frees the list rate; entry ids go on counting.
void EmptyPlaylist();
// The next entry id, 2 more than the last one made.
EntryIdType MakeEntryId();
// Makes the entry at `index` current; an index outside the list changes nothing.
void SetCurrentIndex(std::int32_t index);
// Fixes the list rate while it is free (the first accepted track) and says whether it did; a
// fixed rate stays.
bool FixListSampleRate(std::int32_t rate);

// --- Probing and adding files (main thread) -------------------------------------------------

inline constexpr std::size_t DisplayTitleMaxChars = 42;  // longer titles are fitted to a row
inline constexpr int PanelTextWidth = 310;               // pixels a fitted title may take
inline constexpr std::size_t FitTextMinChars = 12;       // a fitted title keeps at least these

// The scratch entry of the last whole-file probe: written by ProbeTrack, read by the intake
// routes, which append it when the probe accepted the file. Valid until the next probe. (The
// CUE reader builds and appends each track's entry itself.)
extern const PlaylistEntry& ProbeRecord;

// The highest rate the device plays of 384000, 352800, 192000, 176400, 96000, 88200 and 48000 Hz
// (by its rate flags); 44100 Hz when it has none of them.
std::int32_t DeviceMaxRate(const engine::DeviceEntry& device);
// Probes a file and appends it when the probe accepts it.
void AddAudioFile(const std::u16string& path);
// Probes a WAV, AIF, AIFF or FLAC file into ProbeRecord (the extension compared caselessly) and
// says whether it holds a new entry. A file the engine cannot open, or one above the device's
// highest rate, is reported in a message box; one of another rate than the list's, silently
// refused. A CUE sheet is read (its tracks appended by the reader): false.
bool ProbeTrack(const std::u16string& path, const std::u16string& extension);
// A probe stream of a WAV, AIF, AIFF or FLAC file (by its extension, caselessly); 0 when it
// cannot be opened or for any other extension. No message.
std::uint32_t OpenTrackStream(const std::u16string& path);
// The text, or when it is wider than `width` pixels in `font`, its longest prefix of whole
// characters that fits, but never fewer than FitTextMinChars characters.
std::u16string FitTextToWidth(std::u16string_view text, int font, int width);
// The rate in kHz with one decimal, as the rate indicator shows it: 44100 gives "44.1".
std::u16string RateInKhz(std::int32_t rate);

// --- CUE sheets (main thread) --------------------------------------------------------------

// Appends the tracks of a CUE sheet, each a byte range of the audio file its FILE line names;
// false always (nothing is left for the caller to append).
bool ReadCueSheet(const std::u16string& path);
// A sheet's time "mm:ss:ff" (frames of 1/75 s) as an offset in decoded bytes at `rate`.
std::int64_t CueTimeToBytes(std::u16string_view time, std::int32_t rate);

// --- File intake (main thread) --------------------------------------------------------------

// WAV, CUE, FLAC, AIF, AIFF: a path is taken when its extension, upper-cased, is one of them.
inline constexpr std::u16string_view AcceptedExtensions[] = {u"WAV", u"CUE", u"FLAC", u"AIF",
                                                             u"AIFF"};
// The text after the path's last ".", up to a double quote; empty when a blank or "/" follows
// that dot, or it starts the path or a name.
std::u16string PathExtension(std::u16string_view path);
bool ExtensionAccepted(std::u16string_view extension);
// The open button's route: the desktop's file chooser, then each chosen file in turn.
void OpenFilesDialog();
// The drop route: `dropped` holds the names joined with LF. One name without an extension is a
// folder, scanned one level deep; otherwise each accepted name is added in turn.
void DropHandler(const std::u16string& dropped);
// Adds the accepted files directly inside `folder` (which ends with "/"), in the order the file
// system lists them; names beginning with "." and subfolders are passed over.
void ScanFolder(const std::u16string& folder);

// Safe from any thread: the count, and a copy of one entry that sees the list either before or
// after an append, never half of it. An index outside the list gives nothing, so a play that
// starts from a current index past the end (after the last entry was deleted) opens nothing.
std::int32_t EntryCount();
std::optional<PlaylistEntry> CopyEntry(std::int32_t index);
// Numbers an entry's place (main thread; guarded against a concurrent copy).
void SetEntryPosition(std::int32_t index, std::int32_t position);

}  // namespace nf::playlist
