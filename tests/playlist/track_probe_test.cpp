// The probe: which rates a device takes, which file fixes the list rate, the titles and their
// fitting to a row, the two messages, and every stream freed again — on small files made by sox
// and flac and read by the real decoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "engine/asio_output.h"
#include "engine/decoder_engine.h"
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
using Flag = std::int8_t engine::DeviceEntry::*;
using platform::MessageBoxRecord;

engine::DeviceEntry DeviceWith(std::initializer_list<Flag> flags) {
  engine::DeviceEntry device;
  for (const Flag flag : flags) device.*flag = 1;
  return device;
}

const std::initializer_list<Flag> kAllFlags = {
    &engine::DeviceEntry::Rate44k1,  &engine::DeviceEntry::Rate48k,
    &engine::DeviceEntry::Rate88k2,  &engine::DeviceEntry::Rate96k,
    &engine::DeviceEntry::Rate176k4, &engine::DeviceEntry::Rate192k,
    &engine::DeviceEntry::Rate352k8, &engine::DeviceEntry::Rate384k,
    &engine::DeviceEntry::Rate705k6, &engine::DeviceEntry::Rate768k};

const MessageBoxRecord kRateTooHigh{u"PCM", u"Sample rate too match.", 0x1040};

MessageBoxRecord FileError(const std::u16string& name) {
  return {u"Error", u"Error of the file '" + name + u"'", 0x1010};
}

TEST(DeviceMaxRate, IsTheHighestFlaggedRateUpTo384k) {
  using D = engine::DeviceEntry;
  struct Case {
    std::initializer_list<Flag> flags;
    std::int32_t max_rate;
  };
  const Case cases[] = {
      {{}, 44100},
      {{&D::Rate44k1}, 44100},
      {{&D::Rate48k}, 48000},
      {{&D::Rate44k1, &D::Rate88k2}, 88200},
      {{&D::Rate88k2, &D::Rate96k}, 96000},
      {{&D::Rate176k4}, 176400},
      {{&D::Rate44k1, &D::Rate192k}, 192000},
      {{&D::Rate352k8}, 352800},
      {{&D::Rate352k8, &D::Rate384k}, 384000},
      {{&D::Rate705k6}, 44100},  // the two highest flags are never considered
      {{&D::Rate768k, &D::Rate705k6, &D::Rate96k}, 96000},
      {kAllFlags, 384000},
  };
  for (const auto& [flags, max_rate] : cases)
    EXPECT_EQ(DeviceMaxRate(DeviceWith(flags)), max_rate) << max_rate;
}

TEST(RateInKhz, ShowsOneDecimal) {
  struct Case {
    std::int32_t rate;
    std::u16string text;
  };
  for (const auto& [rate, text] : {Case{44100, u"44.1"},
                                   {48000, u"48.0"},
                                   {88200, u"88.2"},
                                   {192000, u"192.0"},
                                   {352800, u"352.8"},
                                   {705600, u"705.6"},
                                   {22050, u"22.1"},
                                   {8000, u"8.0"}})
    EXPECT_EQ(RateInKhz(rate), text) << rate;
}

// The device the probe asks for, as the program above would answer.
engine::DeviceEntry device_in_use;

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RealDecoder();
    test::TrackStreams();
    notes = &test::RecordListNotifications();
    platform::RecordMessageBoxes(true);
    device_in_use = DeviceWith(kAllFlags);
    InstallQueries({nullptr, [] { return device_in_use; }});
  }
  void TearDown() override {
    EXPECT_EQ(test::LiveStreams(), 0u) << "a probe left a stream open";
    InstallQueries({});
    InstallNotifications({});
    EmptyPlaylist();
    platform::RecordMessageBoxes(false);
  }
  // A silent file in the test's folder; FLAC for any rate sox or libsndfile might refuse.
  std::u16string Make(const std::string& name, int rate, std::int64_t frames = 1000) {
    const fs::path path = folder / name;
    EXPECT_TRUE(test::MakeSilentAudio(path, rate, frames)) << name;
    return platform::FromUtf8(path.string());
  }
  std::u16string Path(const std::string& name) {
    return platform::FromUtf8((folder / name).string());
  }
  std::vector<std::u16string> Titles() {
    std::vector<std::u16string> titles;
    for (const auto& entry : Playlist) titles.push_back(entry.Title);
    return titles;
  }
  test::TempFolder folder;
  std::vector<std::string>* notes;
};

TEST_F(ProbeTest, RatesAboveTheDevicesHighestAreRefusedWithAMessage) {
  using D = engine::DeviceEntry;
  struct Case {
    std::initializer_list<Flag> device;
    std::string file;
    int rate;
    bool taken;
  };
  const Case cases[] = {
      {{&D::Rate88k2, &D::Rate96k}, "a.flac", 96000, true},
      {{&D::Rate88k2, &D::Rate96k}, "b.flac", 176400, false},
      {{}, "c.wav", 44100, true},
      {{}, "d.wav", 48000, false},
      {{&D::Rate384k}, "e.flac", 384000, true},
      {{&D::Rate705k6, &D::Rate768k, &D::Rate384k}, "f.flac", 705600, false},
  };
  for (const auto& [flags, file, rate, taken] : cases) {
    EmptyPlaylist();
    device_in_use = DeviceWith(flags);
    AddAudioFile(Make(file, rate));
    EXPECT_EQ(Playlist.size(), taken ? 1u : 0u) << file;
    EXPECT_EQ(platform::TakeMessageBoxes(),
              taken ? std::vector<MessageBoxRecord>{} : std::vector<MessageBoxRecord>{kRateTooHigh})
        << file;
    // A refused file does not fix the list rate.
    EXPECT_EQ(ListSampleRate, taken ? rate : 0) << file;
    EXPECT_EQ(test::LiveStreams(), 0u) << file;
  }
}

TEST_F(ProbeTest, TheFirstFileFixesTheListRateAndOtherRatesAreSkippedSilently) {
  const std::u16string first = Make("first.flac", 96000);
  const std::u16string other = Make("other.wav", 44100);
  const std::u16string third = Make("third.wav", 96000);
  for (const auto& path : {first, other, third}) AddAudioFile(path);
  EXPECT_EQ(Titles(), (std::vector<std::u16string>{u"first", u"third"}));
  EXPECT_EQ(ListSampleRate, 96000);
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
  EXPECT_EQ(*notes, (std::vector<std::string>{"rate 96.0", "row 0 first", "total", "row 1 third",
                                              "total"}));
  // Once the list is cleared, the next file fixes its own rate.
  EmptyPlaylist();
  notes->clear();
  AddAudioFile(other);
  EXPECT_EQ(Titles(), std::vector<std::u16string>{u"other"});
  EXPECT_EQ(ListSampleRate, 44100);
  EXPECT_EQ(notes->front(), "rate 44.1");
}

TEST_F(ProbeTest, TitlesAndExtensions) {
  struct Case {
    std::string file;
    std::u16string title;
    std::string call;
  };
  const Case cases[] = {
      {"Concert.Live.flac", u"Concert.Live", "flac"},
      {"Concert.Live.FLAC", u"Concert.Live", "flac"},
      {"Mixed Case.Flac", u"Mixed Case", "flac"},
      {"Take 2.wav", u"Take 2", "file"},
      {"Side A.aif", u"Side A", "file"},
      {"Side B.AIFF", u"Side B", "file"},
      {"Caf\xC3\xA9 \xE6\x97\xA5.wav", u"Caf\u00E9 \u65E5", "file"},
  };
  EntryIdType last_id = NextEntryId;
  for (const auto& [file, title, call] : cases) {
    const std::u16string path = Make(file, 44100, 441);
    const std::u16string extension = PathExtension(path);
    ASSERT_TRUE(ProbeTrack(path, extension)) << file;
    const PlaylistEntry& record = ProbeRecord;
    EXPECT_EQ(record.Title, title) << file;
    EXPECT_EQ(record.DisplayTitle, title) << file;
    EXPECT_EQ(record.FilePath, path) << file;
    EXPECT_EQ(record.Extension, extension) << file << ": kept as passed";
    EXPECT_EQ(record.SampleRate, 44100) << file;
    EXPECT_EQ(record.LengthBytes, 441 * 8) << file;
    EXPECT_EQ(record.IsCueTrack, 0) << file;
    EXPECT_EQ(record.Position, 0) << file;
    EXPECT_EQ(record.EntryId, last_id + 2) << file;
    last_id = record.EntryId;
    const auto opens = test::TakeStreamOpens();
    ASSERT_EQ(opens.size(), 1u) << file;
    EXPECT_EQ(opens[0].call, call) << file;
    EXPECT_EQ(opens[0].path, path) << file;
    EXPECT_EQ(opens[0].flags, 0x80220110u) << file;
  }
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

TEST_F(ProbeTest, AFileTheEngineCannotOpenIsNamedInAnErrorMessage) {
  std::ofstream(folder / "text.flac") << "not audio";
  struct Case {
    std::string file;
    std::u16string name;
  };
  for (const auto& [file, name] : {Case{"name.wav", u"name.wav"},
                                   {"text.flac", u"text.flac"},
                                   {"missing.AIFF", u"missing.AIFF"}}) {
    AddAudioFile(Path(file));
    EXPECT_EQ(platform::TakeMessageBoxes(), std::vector<MessageBoxRecord>{FileError(name)}) << file;
  }
  EXPECT_TRUE(Playlist.empty());
  EXPECT_EQ(ListSampleRate, 0);
  EXPECT_TRUE(notes->empty());
}

TEST_F(ProbeTest, AStreamWhoseRateOrLengthIsUnknownIsAnErrorAndIsFreed) {
  const std::u16string path = Make("odd.wav", 44100);
  engine::decoder_engine.Orvo_ChannelGetAttribute = [](std::uint32_t, std::uint32_t, float* value) {
    *value = 0.5f;  // less than one Hz
    return 1;
  };
  EXPECT_FALSE(ProbeTrack(path, u"wav"));
  engine::decoder_engine.Orvo_ChannelGetAttribute = [](std::uint32_t, std::uint32_t, float*) {
    return 0;
  };
  EXPECT_FALSE(ProbeTrack(path, u"wav"));
  engine::decoder_engine.Orvo_ChannelGetLength = [](std::uint32_t, std::uint32_t) {
    return std::int64_t{-1};
  };
  EXPECT_FALSE(ProbeTrack(path, u"wav"));
  EXPECT_EQ(platform::TakeMessageBoxes(), std::vector<MessageBoxRecord>(3, FileError(u"odd.wav")));
  EXPECT_EQ(ListSampleRate, 0);
}

TEST_F(ProbeTest, OtherExtensionsAreNotProbed) {
  for (const std::u16string extension : {u"MP3", u"WAVE", u"AIFC", u""})
    EXPECT_FALSE(ProbeTrack(Path("song.mp3"), extension));
  EXPECT_TRUE(test::TakeStreamOpens().empty());
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

TEST_F(ProbeTest, OpenTrackStreamChoosesTheCallByTheExtensionAndShowsNothing) {
  const std::u16string flac = Make("a.FlAc", 44100);
  const std::u16string wav = Make("b.wav", 44100);
  for (const auto& path : {flac, wav, Path("c.mp3"), Path("missing.aif"), Path("noextension")}) {
    const std::uint32_t handle = OpenTrackStream(path);
    if (handle) engine::decoder_engine.Orvo_StreamFree(handle);
  }
  std::vector<std::string> calls;
  for (const auto& open : test::TakeStreamOpens())
    calls.push_back(open.call + (open.handle ? " open" : " failed"));
  EXPECT_EQ(calls, (std::vector<std::string>{"flac open", "file open", "file failed"}));
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

// Titles against the row font: the panel width is 310 pixels.
class FittedTitleTest : public ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    ASSERT_TRUE(platform::LoadFont(platform::RowFont, u"Segoe UI Light", 11));
  }
  void TearDown() override {
    platform::FreeFont(platform::RowFont);
    ProbeTest::TearDown();
  }
  int Width(std::u16string_view text) { return platform::TextWidth(platform::RowFont, text); }
  std::u16string DisplayTitleOf(const std::string& name) {
    AddAudioFile(Make(name + ".wav", 44100, 100));
    return Playlist.back().DisplayTitle;
  }
};

TEST_F(FittedTitleTest, FortyTwoCharactersStayWholeAndLongerTitlesAreCutOnlyWhenTooWide) {
  const std::string wide42(42, 'W');
  ASSERT_GT(Width(platform::FromUtf8(wide42)), PanelTextWidth) << "the case needs a wide title";
  EXPECT_EQ(DisplayTitleOf(wide42), platform::FromUtf8(wide42));

  const std::string narrow43(43, 'i');
  ASSERT_LE(Width(platform::FromUtf8(narrow43)), PanelTextWidth);
  EXPECT_EQ(DisplayTitleOf(narrow43), platform::FromUtf8(narrow43));

  const std::u16string wide43 = platform::FromUtf8(std::string(43, 'W'));
  const std::u16string fitted = DisplayTitleOf(std::string(43, 'W'));
  EXPECT_EQ(Playlist.back().Title, wide43);
  ASSERT_LT(fitted.size(), wide43.size());
  EXPECT_EQ(wide43.substr(0, fitted.size()), fitted);
  EXPECT_LE(Width(fitted), PanelTextWidth);
  EXPECT_GT(Width(wide43.substr(0, fitted.size() + 1)), PanelTextWidth) << "the longest that fits";
}

TEST_F(FittedTitleTest, AFittedTitleKeepsTwelveCharactersEvenWhenTheyAreTooWide) {
  ASSERT_TRUE(platform::LoadFont(platform::RowFont, u"Segoe UI Light", 90));
  const std::string title = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq";  // 43
  EXPECT_EQ(DisplayTitleOf(title), u"ABCDEFGHIJKL");
}

TEST_F(FittedTitleTest, AFittedTextNeverSplitsASurrogatePair) {
  // Clefs (each a surrogate pair) between letters, so every cut point is tried.
  std::u16string text;
  for (int i = 0; i < 30; ++i) text += i % 3 ? u"\U0001D11E" : u"m";
  const std::size_t characters = platform::CharacterCount(text);
  for (int width = 0; width <= Width(text); width += 7) {
    const std::u16string fitted = FitTextToWidth(text, platform::RowFont, width);
    ASSERT_EQ(text.substr(0, fitted.size()), fitted) << width;
    EXPECT_FALSE(platform::IsHighSurrogate(fitted.back())) << width;
    const std::size_t kept = platform::CharacterCount(fitted);
    EXPECT_GE(kept, FitTextMinChars) << width;
    if (kept > FitTextMinChars) {
      EXPECT_LE(Width(fitted), width) << width;
    }
    if (kept < characters) {
      EXPECT_GT(Width(platform::FirstCharacters(text, kept + 1)), width) << width;
    }
  }
}

}  // namespace
}  // namespace nf::playlist
