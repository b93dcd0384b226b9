// cue_sheet.cpp — a CUE sheet turned into entries: one per track, each a byte range of the
// decoded data of the audio file its FILE line names. A line scanner, not a parser: keywords
// are found anywhere in a line (case counts), values between the line's first two double
// quotes, times as the eight characters after the index keyword.
#include <limits>
#include <optional>

#include "engine/decoder_engine.h"
#include "platform/platform.h"
#include "playlist/internal/probe.h"
#include "playlist/internal/sheet_text.h"
#include "playlist/playlist.h"

namespace nf::playlist {
namespace {

constexpr std::size_t kTimeChars = 8;
constexpr std::size_t kTrackNumberChars = 2;

bool Has(std::u16string_view line, std::u16string_view keyword) {
  return line.find(keyword) != std::u16string_view::npos;
}

// Between the first and the second double quote, or to the end after a lone one; empty without.
std::u16string QuotedValue(std::u16string_view line) {
  const std::size_t first = line.find(u'"');
  if (first == std::u16string_view::npos) return {};
  const std::size_t second = line.find(u'"', first + 1);
  return std::u16string(line.substr(first + 1, second == std::u16string_view::npos
                                                   ? std::u16string_view::npos
                                                   : second - first - 1));
}

// The first `count` characters after the first `keyword` (which ends with its blank).
std::u16string TextAfter(std::u16string_view line, std::u16string_view keyword, std::size_t count) {
  const std::size_t at = line.find(keyword);
  if (at == std::u16string_view::npos) return {};
  return std::u16string(platform::FirstCharacters(line.substr(at + keyword.size()), count));
}

// A line whose first word is FILE. Inside a track only such a line names a new file, so that a
// title holding the word is not mistaken for one.
bool StartsWithFile(std::u16string_view line) {
  const std::size_t first = line.find_first_not_of(u" \t");
  return first != std::u16string_view::npos && line.substr(first, 4) == u"FILE";
}

std::int64_t FieldValue(std::u16string_view field) {
  std::size_t i = field.find_first_not_of(u' ');
  std::int64_t value = 0;
  for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i)
    value = value * 10 + (field[i] - u'0');  // at most 8 digits: no overflow
  return value;
}

// The sheet as it is being read, and the audio file of its latest FILE line.
struct SheetReading {
  std::vector<std::u16string> lines;
  std::size_t next = 0;   // the next line to read
  std::u16string folder;  // the sheet's folder, with its "/"

  std::u16string audio_path;  // empty before the first FILE line
  std::uint32_t audio_stream = 0;
  std::int64_t file_length = 0;
  std::int32_t file_rate = 0;

  bool AtEnd() const { return next >= lines.size(); }
  std::u16string_view Read() { return lines[next++]; }
};

// Makes `name` the audio file of the tracks that follow; false (reading stops) when it cannot
// be opened or is no WAV, AIF, AIFF or FLAC file.
bool OpenAudioFile(SheetReading& sheet, std::u16string name) {
  for (char16_t& c : name)
    if (c == u'\\') c = u'/';
  internal::FreeStream(sheet.audio_stream);
  sheet.audio_path = sheet.folder + name;
  sheet.audio_stream = OpenTrackStream(sheet.audio_path);
  if (sheet.audio_stream == 0) return false;
  return internal::ReadStreamFacts(sheet.audio_stream, sheet.file_length, sheet.file_rate);
}

// Where the track that has just had its INDEX 01 line ends: the next INDEX 01 time before any
// FILE line (a time of the next file ends nothing in this one). Lines are taken two at a time,
// the second looked at only for INDEX 01 and FILE. Reading then goes on after the track's INDEX
// 01 line, unless the end of the sheet was met.
std::optional<std::u16string> LookAhead(SheetReading& sheet) {
  const std::size_t remembered = sheet.next;
  while (!sheet.AtEnd()) {
    std::u16string_view line = sheet.Read();
    if (!Has(line, u"FILE") && !Has(line, u"INDEX 01")) {
      if (sheet.AtEnd()) break;
      line = sheet.Read();
    }
    if (Has(line, u"FILE")) {
      sheet.next = remembered;
      return std::nullopt;
    }
    if (Has(line, u"INDEX 01")) {
      sheet.next = remembered;
      return TextAfter(line, u"INDEX 01 ", kTimeChars);
    }
  }
  return std::nullopt;
}

struct Track {
  std::u16string number;
  std::u16string performer;
  std::u16string title;
  std::optional<std::u16string> start;
  std::optional<std::u16string> next_start;
};

// Appends the track; false when reading must stop (a rate other than the list's).
bool MakeTrack(SheetReading& sheet, const Track& track) {
  // A track before any FILE line has no audio: passed over.
  if (sheet.audio_path.empty()) return true;
  const std::int32_t rate = sheet.file_rate;
  const std::int64_t start = track.start ? CueTimeToBytes(*track.start, rate) : 0;
  // A track starting past the end of its file has nothing to play.
  if (start > sheet.file_length) return true;
  // No next start, or one before this start: the track runs to the end of its file, and never
  // past it.
  std::int64_t end = track.next_start ? CueTimeToBytes(*track.next_start, rate) : sheet.file_length;
  if (end < start || end > sheet.file_length) end = sheet.file_length;
  if (!internal::TakeTrackRate(rate)) return false;

  PlaylistEntry record;
  record.FilePath = sheet.audio_path;
  record.Extension = internal::UpperAscii(PathExtension(sheet.audio_path));
  record.SampleRate = rate;
  record.Title = track.number + u" " + track.performer + u" - " + track.title;
  record.DisplayTitle = internal::DisplayTitleFor(record.Title);
  record.IsCueTrack = 1;
  record.StartOffset = start;
  record.EndOffset = end;
  record.LengthBytes = end - start;
  record.EntryId = MakeEntryId();
  AppendEntry(record);
  return true;
}

// Reads one track from its TRACK line to its INDEX 01 line and makes it; false when reading
// must stop.
bool ReadTrack(SheetReading& sheet, std::u16string_view track_line) {
  Track track;
  track.number = TextAfter(track_line, u"TRACK ", kTrackNumberChars);
  while (!sheet.AtEnd()) {
    const std::u16string_view line = sheet.Read();
    // A file named between a track's TRACK and INDEX 01 lines holds the track (the rest of the
    // track before, its pregap, belongs to the file before).
    if (StartsWithFile(line)) {
      const std::u16string name = QuotedValue(line);
      if (!name.empty() && !OpenAudioFile(sheet, name)) return false;
    }
    if (track.performer.empty() && Has(line, u"PERFORMER")) track.performer = QuotedValue(line);
    if (track.title.empty() && Has(line, u"TITLE")) track.title = QuotedValue(line);
    if (Has(line, u"INDEX 01")) {
      std::u16string start = TextAfter(line, u"INDEX 01 ", kTimeChars);
      if (!start.empty()) {
        track.start = std::move(start);
        track.next_start = LookAhead(sheet);
        break;
      }
    }
  }
  return MakeTrack(sheet, track);
}

}  // namespace

std::int64_t CueTimeToBytes(std::u16string_view time, std::int32_t rate) {
  std::int64_t fields[3] = {0, 0, 0};
  for (std::int64_t& field : fields) {
    const std::size_t colon = time.find(u':');
    field = FieldValue(time.substr(0, colon));
    if (colon == std::u16string_view::npos) break;
    time.remove_prefix(colon + 1);
  }
  const std::int64_t r = rate;
  const auto [minutes, seconds, frames] = fields;
  // In 64 bits: 100 minutes at 384 kHz are 18 GB. Saturates rather than wraps on a wild rate.
  std::int64_t frames_total = 0;
  std::int64_t bytes = 0;
  if (__builtin_mul_overflow(minutes, 60 * r, &frames_total) ||
      __builtin_add_overflow(frames_total, seconds * r, &frames_total) ||
      __builtin_add_overflow(frames_total, frames * (r / 75), &frames_total) ||
      __builtin_mul_overflow(frames_total, 8, &bytes))
    return std::numeric_limits<std::int64_t>::max();
  return bytes;
}

bool ReadCueSheet(const std::u16string& path) {
  const auto bytes = platform::ReadWholeFile(path);
  if (!bytes) return false;
  SheetReading sheet;
  sheet.lines = internal::SheetLines(*bytes);
  sheet.folder = path.substr(0, path.rfind(u'/') + 1);
  while (!sheet.AtEnd()) {
    const std::u16string_view line = sheet.Read();
    if (Has(line, u"FILE")) {
      const std::u16string name = QuotedValue(line);
      if (!name.empty() && !OpenAudioFile(sheet, name)) break;
    }
    if (Has(line, u"TRACK") && Has(line, u"AUDIO") && !ReadTrack(sheet, line)) break;
  }
  internal::FreeStream(sheet.audio_stream);
  return false;
}

}  // namespace nf::playlist
