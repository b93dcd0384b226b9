// The CUE sheet reader: tables of small sheets over small silent files made by sox and flac,
// read through the real decoder. Each entry is shown as "file|title|start|end" in bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/asio_output.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "playlist/playlist.h"
#include "tests/support/decoder_fixtures.h"
#include "tests/support/decoder_libraries.h"
#include "tests/support/list_recorder.h"
#include "tests/support/stream_tracking.h"

namespace nf::playlist {
namespace {

namespace fs = std::filesystem;

TEST(CueTimeToBytes, CountsMinutesSecondsAndFramesIn64Bits) {
  struct Case {
    std::u16string time;
    std::int32_t rate;
    std::int64_t bytes;
  };
  const Case cases[] = {
      {u"03:25:50", 44100, 72'559'200},
      {u"03:25:50", 96000, 157'952'000},
      {u"00:00:01", 44100, 588 * 8},
      {u"00:00:74", 48000, 74 * 640 * 8},
      {u"00:01:00", 88200, 88200 * 8},
      {u"100:00:0", 44100, 100LL * 60 * 44100 * 8},
      {u"99:59:74", 384000, ((99LL * 60 + 59) * 384000 + 74 * 5120) * 8},  // beyond 32 bits
      {u" 1: 2: 3", 75, (60 * 75 + 2 * 75 + 3) * 8},  // leading blanks are skipped
      {u"1:2", 75, (60 * 75 + 2 * 75) * 8},           // a missing field counts 0
      {u"", 44100, 0},
      {u"ab:cd:ef", 44100, 0},
      {u"2x:3y:4z", 75, (2 * 60 * 75 + 3 * 75 + 4) * 8},  // digits up to the first other
      {u"00:00:10", 100, 10 * 1 * 8},                     // a sheet frame is floor(r / 75) frames
      {u"99999999", 2147483647, std::numeric_limits<std::int64_t>::max()},  // saturates
  };
  for (const auto& [time, rate, bytes] : cases)
    EXPECT_EQ(CueTimeToBytes(time, rate), bytes) << platform::ToUtf8(time) << " at " << rate;
}

constexpr std::int64_t kSecond = 44100 * 8;
constexpr std::int64_t kFrame = 588 * 8;  // 1/75 s at 44.1 kHz

class CueSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RealDecoder();
    test::TrackStreams();
    notes = &test::RecordListNotifications();
    platform::RecordMessageBoxes(true);
    // A device of every rate, for the whole files some tests add beside their sheets.
    InstallQueries({nullptr, [] {
                      engine::DeviceEntry device;
                      device.Rate384k = 1;
                      return device;
                    }});
    Audio("a.wav", 44100, 3 * 44100);
    Audio("b.wav", 44100, 2 * 44100);
  }
  void TearDown() override {
    EXPECT_EQ(test::LiveStreams(), 0u) << "the reader left a stream open";
    EXPECT_TRUE(platform::TakeMessageBoxes().empty()) << "the reader shows no message";
    InstallNotifications({});
    InstallQueries({});
    EmptyPlaylist();
    platform::RecordMessageBoxes(false);
  }
  void Audio(const std::string& name, int rate, std::int64_t frames) {
    fs::create_directories((folder / name).parent_path());
    ASSERT_TRUE(test::MakeSilentAudio(folder / name, rate, frames)) << name;
  }
  std::u16string Sheet(const std::string& bytes, const std::string& name = "sheet.cue") {
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return platform::FromUtf8((folder / name).string());
  }
  // Reads a sheet as the probe does, and shows what it appended.
  std::vector<std::string> Read(const std::string& bytes) {
    EmptyPlaylist();
    EXPECT_FALSE(ProbeTrack(Sheet(bytes), u"cue"));
    return Entries();
  }
  std::vector<std::string> Entries() {
    const std::string prefix = folder.path().string() + "/";
    std::vector<std::string> shown;
    for (const PlaylistEntry& entry : Playlist) {
      std::string file = platform::ToUtf8(entry.FilePath);
      if (file.rfind(prefix, 0) == 0) file.erase(0, prefix.size());
      shown.push_back(file + "|" + platform::ToUtf8(entry.Title) + "|" +
                      std::to_string(entry.StartOffset) + "|" + std::to_string(entry.EndOffset));
      EXPECT_EQ(entry.IsCueTrack, 1);
      EXPECT_EQ(entry.LengthBytes, entry.EndOffset - entry.StartOffset);
      EXPECT_LE(entry.StartOffset, entry.EndOffset);
      EXPECT_EQ(entry.SampleRate, ListSampleRate);
      EXPECT_EQ(entry.DisplayTitle, entry.Title);
    }
    return shown;
  }
  static std::string Entry(const std::string& file, const std::string& title, std::int64_t start,
                           std::int64_t end) {
    return file + "|" + title + "|" + std::to_string(start) + "|" + std::to_string(end);
  }
  test::TempFolder folder;
  std::vector<std::string>* notes;
};

TEST_F(CueSheetTest, TwelveTracksOnOneFileEndWhereTheNextBegins) {
  Audio("album.flac", 44100, 125 * 44100);
  std::string sheet =
      "REM GENRE Rock\nPERFORMER \"Band\"\nTITLE \"Album\"\nFILE \"album.flac\" WAVE\n";
  std::vector<std::int64_t> starts;
  std::vector<std::string> titles;
  for (int k = 1; k <= 12; ++k) {
    const int seconds = (k - 1) * 10;
    char track[128];
    std::snprintf(track, sizeof track,
                  "  TRACK %02d AUDIO\n    TITLE \"Song %d\"\n    PERFORMER \"Band\"\n"
                  "    INDEX 01 %02d:%02d:%02d\n",
                  k, k, seconds / 60, seconds % 60, k);
    sheet += track;
    starts.push_back(seconds * kSecond + k * kFrame);
    std::snprintf(track, sizeof track, "%02d Band - Song %d", k, k);
    titles.push_back(track);
  }
  starts.push_back(125 * kSecond);  // the last track ends with its file
  std::vector<std::string> expected;
  for (int k = 1; k <= 12; ++k)
    expected.push_back(Entry("album.flac", titles[k - 1], starts[k - 1], starts[k]));
  EXPECT_EQ(Read(sheet), expected);
  for (const PlaylistEntry& entry : Playlist) EXPECT_EQ(entry.Extension, u"FLAC");
  EXPECT_EQ(ListSampleRate, 44100);
}

TEST_F(CueSheetTest, TableOfSheets) {
  Audio("sub/c.wav", 44100, 44100);
  fs::copy_file(folder / "a.wav", folder / "Caf\xC3\xA9.wav");
  const std::string a_full_path = (folder / "a.wav").string();
  struct Case {
    std::string what;
    std::string sheet;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"pregaps: a track ends where the next one's INDEX 01 begins",
       "FILE \"a.wav\" WAVE\n"
       "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 00 00:01:00\n    INDEX 01 00:01:30\n"
       "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 00 00:02:00\n    INDEX 01 00:02:10\n",
       {Entry("a.wav", "01  - One", 0, kSecond + 30 * kFrame),
        Entry("a.wav", "02  - Two", kSecond + 30 * kFrame, 2 * kSecond + 10 * kFrame),
        Entry("a.wav", "03  - Three", 2 * kSecond + 10 * kFrame, 3 * kSecond)}},
      {"a FILE per track: each ends with its own file",
       "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "FILE \"b.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
       {Entry("a.wav", "01  - ", 0, 3 * kSecond), Entry("b.wav", "02  - ", 0, 2 * kSecond)}},
      {"CR line ends",
       "FILE \"a.wav\" WAVE\r  TRACK 01 AUDIO\r    INDEX 01 00:00:00\r"
       "FILE \"b.wav\" WAVE\r  TRACK 02 AUDIO\r    INDEX 01 00:00:00\r",
       {Entry("a.wav", "01  - ", 0, 3 * kSecond), Entry("b.wav", "02  - ", 0, 2 * kSecond)}},
      {"CR LF line ends",
       "FILE \"a.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
       "  TRACK 02 AUDIO\r\n    INDEX 01 00:02:00",
       {Entry("a.wav", "01  - ", 0, 2 * kSecond),
        Entry("a.wav", "02  - ", 2 * kSecond, 3 * kSecond)}},
      {"TRACK 1 AUDIO: the number is \"1 \", so the title has two blanks",
       "FILE \"a.wav\" WAVE\n  TRACK 1 AUDIO\n    PERFORMER \"Perf\"\n    TITLE \"Name\"\n"
       "    INDEX 01 00:00:00\n",
       {Entry("a.wav", "1  Perf - Name", 0, 3 * kSecond)}},
      {"the first performer and title that are not empty",
       "FILE \"a.wav\" WAVE\n  TRACK 07 AUDIO\n    TITLE \"\"\n    PERFORMER \"First\"\n"
       "    TITLE \"Name\n    PERFORMER \"Second\"\n    TITLE \"Other\"\n    INDEX 01 00:00:00\n",
       {Entry("a.wav", "07 First - Name", 0, 3 * kSecond)}},
      {"lower-case keywords are not recognised",
       "file \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "FILE \"a.wav\" WAVE\n  track 02 audio\n    INDEX 01 00:01:00\n",
       {}},
      {"a lower-case index leaves the track without a start: it runs over the whole file",
       "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    index 01 00:01:00\n",
       {Entry("a.wav", "01  - ", 0, 3 * kSecond)}},
      {"a CDTEXTFILE line first counts as a FILE line and stops the reading",
       "CDTEXTFILE \"album.cdt\"\nFILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       {}},
      {"a full path in FILE gets the sheet's folder in front and stops the reading",
       "FILE \"" + a_full_path + "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       {}},
      {"a missing audio file stops the reading; tracks before it stay",
       "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "FILE \"missing.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
       "FILE \"b.wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n",
       {Entry("a.wav", "01  - ", 0, 3 * kSecond)}},
      {"a FILE line of another kind of file stops the reading too",
       "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "FILE \"b.mp3\" MP3\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
       {Entry("a.wav", "01  - ", 0, 3 * kSecond)}},
      {"a FILE line without a quoted name is passed over; a lone quote runs to the line's end",
       "FILE a.wav WAVE\nFILE \"b.wav\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       {Entry("b.wav", "01  - ", 0, 2 * kSecond)}},
      {"a backslash in a FILE name is a folder separator",
       "FILE \"sub\\c.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       {Entry("sub/c.wav", "01  - ", 0, kSecond)}},
      {"a track that ends the sheet without INDEX 01 spans its whole file",
       "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Only\"\n",
       {Entry("a.wav", "01  - Only", 0, 3 * kSecond)}},
      // Decided here: the cases a plain line scanner leaves open.
      {"a TRACK before any FILE line has no audio and is passed over",
       "  TRACK 01 AUDIO\n    TITLE \"Orphan\"\n    INDEX 01 00:00:00\n"
       "FILE \"a.wav\" WAVE\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:01:00\n",
       {Entry("a.wav", "02  - Two", kSecond, 3 * kSecond)}},
      {"a next start before this one: the track ends with its file",
       "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:02:00\n"
       "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n",
       {Entry("a.wav", "01  - ", 2 * kSecond, 3 * kSecond),
        Entry("a.wav", "02  - ", kSecond, 3 * kSecond)}},
      {"times past the end of the file: a track ends with its file, one starting past it is left",
       "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    INDEX 01 00:05:00\n",
       {Entry("a.wav", "01  - ", 0, 3 * kSecond)}},
      {"gaps kept with the track before (a pregap in one file, INDEX 01 in the next)",
       "FILE \"a.wav\" WAVE\n"
       "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 00 00:02:50\n"
       "FILE \"b.wav\" WAVE\n    INDEX 01 00:00:00\n"
       "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 00:01:00\n",
       {Entry("a.wav", "01  - One", 0, 3 * kSecond), Entry("b.wav", "02  - Two", 0, kSecond),
        Entry("b.wav", "03  - Three", kSecond, 2 * kSecond)}},
      {"a FILE line right after another line is still the end of the file's tracks",
       "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  REM after the index\n"
       "FILE \"b.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n",
       {Entry("a.wav", "01  - ", 0, 3 * kSecond), Entry("b.wav", "02  - ", kSecond, 2 * kSecond)}},
      {"a title holding the word FILE inside a track names no file",
       "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"FILE UNDER JAZZ\"\n"
       "    INDEX 01 00:00:00\n",
       {Entry("a.wav", "01  - FILE UNDER JAZZ", 0, 3 * kSecond)}},
      {"a FILE name in Windows-1252 finds its file",
       "FILE \"Caf\xE9.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       {Entry("Caf\xC3\xA9.wav", "01  - ", 0, 3 * kSecond)}},
  };
  for (const auto& [what, sheet, entries] : cases) {
    EXPECT_EQ(Read(sheet), entries) << what;
    EXPECT_EQ(test::LiveStreams(), 0u) << what;
  }
}

TEST_F(CueSheetTest, ATimeIsCutToItsFirstEightCharacters) {
  // At 750 Hz a sheet frame is 10 sample frames; the file lasts 100 minutes and 10 seconds.
  Audio("long.flac", 750, (100 * 60 + 10) * 750);
  const std::int64_t cut = (100LL * 60 * 750 + 7 * 10) * 8;  // "100:00:74" read as "100:00:7"
  EXPECT_EQ(
      Read("FILE \"long.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
           "  TRACK 02 AUDIO\n    INDEX 01 100:00:74\n"),
      (std::vector<std::string>{Entry("long.flac", "01  - ", 0, cut),
                                Entry("long.flac", "02  - ", cut, (100 * 60 + 10) * 750 * 8)}));
}

TEST_F(CueSheetTest, TheOffsetsOfOneTimeAt44k1And96k) {
  struct Case {
    int rate;
    std::int64_t offset;
  };
  for (const auto& [rate, offset] : {Case{44100, 72'559'200}, Case{96000, 157'952'000}}) {
    const std::string file = "long" + std::to_string(rate) + ".flac";
    Audio(file, rate, 210LL * rate);
    EXPECT_EQ(Read("FILE \"" + file + "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n" +
                   "  TRACK 02 AUDIO\n    INDEX 01 03:25:50\n"),
              (std::vector<std::string>{Entry(file, "01  - ", 0, offset),
                                        Entry(file, "02  - ", offset, 210LL * rate * 8)}));
  }
}

TEST_F(CueSheetTest, TextEncodingsGiveTheSameTitles) {
  const std::string tail = "\"\n    INDEX 01 00:00:00\n";
  const std::string head = "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"";
  const std::string title_utf8 =
      "Caf\xC3\xA9 \xE2\x80\x93 \xC3\x91"
      "and\xC3\xBA \xE2\x82\xAC";
  const std::string title_1252 =
      "Caf\xE9 \x96 \xD1"
      "and\xFA \x80";
  const std::string expected = Entry("a.wav", "01  - " + title_utf8, 0, 3 * kSecond);
  const std::u16string text = platform::FromUtf8(head + title_utf8 + tail);
  const auto utf16 = [&](bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
      const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
  };
  const auto utf32 = [&](bool big_endian) {
    std::string bytes =
        big_endian ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4);
    for (const char16_t unit : text) {
      std::string code{static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8), 0, 0};
      if (big_endian) std::reverse(code.begin(), code.end());
      bytes += code;
    }
    return bytes;
  };
  struct Case {
    std::string what;
    std::string sheet;
  };
  const Case cases[] = {
      {"UTF-8 with its byte-order mark", "\xEF\xBB\xBF" + head + title_utf8 + tail},
      {"UTF-8 without a mark", head + title_utf8 + tail},
      {"Windows-1252", head + title_1252 + tail},
      {"UTF-16 little-endian", utf16(false)},
      {"UTF-16 big-endian", utf16(true)},
      {"UTF-32 little-endian", utf32(false)},
      {"UTF-32 big-endian", utf32(true)},
  };
  for (const auto& [what, sheet] : cases)
    EXPECT_EQ(Read(sheet), std::vector<std::string>{expected}) << what;

  // Without a mark every line is read on its own.
  EXPECT_EQ(
      Read("FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    PERFORMER \"Caf\xE9\"\n"
           "    TITLE \"Caf\xC3\xA9\"\n    INDEX 01 00:00:00\n"),
      std::vector<std::string>{Entry("a.wav", "01 Caf\xC3\xA9 - Caf\xC3\xA9", 0, 3 * kSecond)});
}

TEST_F(CueSheetTest, ARateOtherThanTheListsAddsNothingUntilTheListIsCleared) {
  Audio("other.flac", 48000, 48000);
  const std::string sheet =
      "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n";
  AddAudioFile(platform::FromUtf8((folder / "other.flac").string()));
  ASSERT_EQ(ListSampleRate, 48000);
  EXPECT_FALSE(ProbeTrack(Sheet(sheet), u"CUE"));
  EXPECT_EQ(Playlist.size(), 1u);

  EmptyPlaylist();
  notes->clear();
  EXPECT_FALSE(ProbeTrack(Sheet(sheet), u"CUE"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{Entry("a.wav", "01  - ", 0, kSecond),
                                                 Entry("a.wav", "02  - ", kSecond, 3 * kSecond)}));
  EXPECT_EQ(notes->front(), "rate 44.1");

  // A later file of another rate stops the reading at its track.
  EXPECT_EQ(Read("FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                 "FILE \"other.flac\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                 "FILE \"b.wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n"),
            std::vector<std::string>{Entry("a.wav", "01  - ", 0, 3 * kSecond)});
}

TEST_F(CueSheetTest, AMissingSheetAddsNothing) {
  EXPECT_FALSE(ReadCueSheet(platform::FromUtf8((folder / "missing.cue").string())));
  EXPECT_FALSE(ReadCueSheet(platform::FromUtf8(folder.path().string())));  // a folder
  EXPECT_TRUE(Playlist.empty());
  EXPECT_TRUE(test::TakeStreamOpens().empty());
}

TEST_F(CueSheetTest, TracksBeyondAFullListAreDropped) {
  std::string sheet = "FILE \"b.wav\" WAVE\n";
  for (int k = 1; k <= 99; ++k)
    sheet +=
        "  TRACK " + std::to_string(k) + " AUDIO\n    INDEX 01 00:00:" + std::to_string(k) + "\n";
  EXPECT_EQ(Read(sheet).size(), 96u);
  EXPECT_EQ(Playlist.back().StartOffset, 96 * kFrame);
}

}  // namespace
}  // namespace nf::playlist
