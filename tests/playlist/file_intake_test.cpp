// The three intake routes: a dropped folder, dropped files, and the file chooser (a stand-in
// answering in its place), over small silent files read by the real decoder.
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
using platform::MessageBoxRecord;

TEST(PathExtension, IsTheTextAfterTheLastDotOfAName) {
  struct Case {
    std::u16string path;
    std::u16string extension;
  };
  const Case cases[] = {
      {u"Song.flac", u"flac"},
      {u"/music/Concert.Live.FLAC", u"FLAC"},
      {u"/music/Album", u""},            // a folder
      {u"/music.d/Album", u""},          // the dot belongs to a folder
      {u".flac", u""},                   // the dot starts the path
      {u"/music/.flac", u""},            // ... or a name
      {u"/music/Live.2001", u"2001"},    // a folder that looks like a file
      {u"/music/My Song.mp3 x", u""},    // a blank after the dot
      {u"/music/Song.flac\"", u"flac"},  // ends at a double quote
      {u"/music/name.", u""},
      {u"", u""},
  };
  for (const auto& [path, extension] : cases)
    EXPECT_EQ(PathExtension(path), extension) << platform::ToUtf8(path);
}

TEST(PathExtension, FiveAreAcceptedInAnyCase) {
  for (const std::u16string extension : {u"WAV", u"wav", u"CUE", u"cue", u"FLAC", u"flac", u"Flac",
                                         u"AIF", u"aif", u"AIFF", u"aIfF"})
    EXPECT_TRUE(ExtensionAccepted(extension)) << platform::ToUtf8(extension);
  for (const std::u16string extension :
       {u"WAVE", u"AIFC", u"MP3", u"fla", u"", u"FLAC ", u"2001", u"\u0131wav"})
    EXPECT_FALSE(ExtensionAccepted(extension)) << platform::ToUtf8(extension);
}

class IntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RealDecoder();
    test::TrackStreams();
    notes = &test::RecordListNotifications();
    platform::RecordMessageBoxes(true);
    InstallQueries({nullptr, [] {
                      engine::DeviceEntry device;
                      device.Rate192k = 1;
                      return device;
                    }});
  }
  void TearDown() override {
    EXPECT_EQ(test::LiveStreams(), 0u);
    InstallNotifications({});
    InstallQueries({});
    EmptyPlaylist();
    platform::RecordMessageBoxes(false);
    platform::AnswerFileChooser(false);
  }
  // A silent file at `name` (folders made as needed), `frames` long.
  std::u16string Audio(const std::string& name, int rate = 44100, std::int64_t frames = 4410) {
    fs::create_directories((folder / name).parent_path());
    EXPECT_TRUE(test::MakeSilentAudio(folder / name, rate, frames)) << name;
    return Path(name);
  }
  std::u16string Path(const std::string& name) {
    return platform::FromUtf8((folder / name).string());
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (const auto& entry : Playlist) titles.push_back(platform::ToUtf8(entry.Title));
    return titles;
  }
  test::TempFolder folder;
  std::vector<std::string>* notes;
};

TEST_F(IntakeTest, ADroppedFolderAddsItsOwnAcceptedFilesInTheOrderTheFileSystemGives) {
  for (const char* name : {"album/b.wav", "album/a.flac", "album/C.AIFF", "album/d.aif",
                           "album/sub/deeper.flac", "album/._e.flac", "album/.hidden.wav"})
    Audio(name);
  std::ofstream(folder / "album" / "notes.txt") << "text";
  std::ofstream(folder / "album" / "f.mp3") << "not taken";
  fs::create_directory(folder / "album" / "folder.flac");  // a folder, whatever its name
  // The order the file system lists them in, as the scan must keep it.
  std::vector<std::string> expected;
  for (const auto& entry : fs::directory_iterator(folder / "album")) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name[0] != '.' && name != "notes.txt" && name != "f.mp3")
      expected.push_back(entry.path().stem().string());
  }
  ASSERT_EQ(expected.size(), 4u);
  DropHandler(Path("album"));
  EXPECT_EQ(Titles(), expected);
  ASSERT_FALSE(notes->empty());
  EXPECT_EQ(notes->front(), "first page") << "the panels show the list from its first row";
  // A folder scan hands the probe the upper-cased extension.
  for (const auto& entry : Playlist)
    EXPECT_TRUE(entry.Extension == u"WAV" || entry.Extension == u"FLAC" ||
                entry.Extension == u"AIFF" || entry.Extension == u"AIF")
        << platform::ToUtf8(entry.Extension);
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

TEST_F(IntakeTest, AFolderDroppedWithFilesIsPassedOver) {
  Audio("album/inside.flac");
  const std::u16string one = Audio("one.flac");
  const std::u16string two = Audio("two.wav");
  DropHandler(Path("album") + u"\n" + one + u"\n" + two);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(std::count(notes->begin(), notes->end(), "first page"), 0);
}

TEST_F(IntakeTest, AFolderNamedLikeAFileIsTakenForAFileAndAddsNothing) {
  Audio("Live.2001/track.flac");
  DropHandler(Path("Live.2001"));
  EXPECT_TRUE(Playlist.empty());
  EXPECT_TRUE(notes->empty());
  EXPECT_TRUE(test::TakeStreamOpens().empty());
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

TEST_F(IntakeTest, AnAlbumFileWithItsSheetAddsTheWholeFileAndEachTrack) {
  Audio("album/Album.flac", 44100, 3 * 44100);
  std::ofstream(folder / "album" / "Album.cue")
      << "PERFORMER \"Band\"\nFILE \"Album.flac\" WAVE\n"
         "  TRACK 01 AUDIO\n    TITLE \"One\"\n    PERFORMER \"Band\"\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    PERFORMER \"Band\"\n    INDEX 01 00:02:00\n";
  DropHandler(Path("album"));
  std::vector<std::string> titles = Titles();
  ASSERT_EQ(titles.size(), 3u);
  // The two come in the file system's order; the sheet's tracks stay together and in order.
  if (titles[0] == "Album")
    titles.erase(titles.begin());
  else if (titles[2] == "Album")
    titles.pop_back();
  EXPECT_EQ(titles, (std::vector<std::string>{"01 Band - One", "02 Band - Two"}));
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

TEST_F(IntakeTest, NamesBeginningWithADotAreLeftByTheScanButProbedWhenDropped) {
  const std::u16string dotted = Audio("album/._01.flac");
  DropHandler(Path("album"));
  EXPECT_TRUE(Playlist.empty());
  DropHandler(dotted);
  EXPECT_EQ(Titles(), std::vector<std::string>{"._01"});
}

TEST_F(IntakeTest, OnlyTheFiveExtensionsAreProbed) {
  const std::u16string flac = Audio("d.Flac");
  for (const char* name : {"a.WAVE", "b.aifc", "c.mp3"})
    fs::copy_file(folder / "d.Flac", folder / name);
  DropHandler(Path("a.WAVE") + u"\n" + Path("b.aifc") + u"\n" + Path("c.mp3") + u"\n" + flac);
  EXPECT_EQ(Titles(), std::vector<std::string>{"d"});
  const auto opens = test::TakeStreamOpens();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].path, flac);
}

TEST_F(IntakeTest, AnEmptyDropAddsNothing) {
  for (const std::u16string dropped : {u"", u"\n", u"\n\n"}) DropHandler(dropped);
  EXPECT_TRUE(Playlist.empty());
  EXPECT_TRUE(notes->empty());
  EXPECT_TRUE(test::TakeStreamOpens().empty());
}

TEST_F(IntakeTest, TheChooserAddsTheFirst96FilesThatPass) {
  const std::u16string first = Audio("chosen/000.flac");
  Audio("odd/rate.flac", 48000);
  std::vector<std::u16string> chosen;
  for (int i = 0; i < 120; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "chosen/%03d.flac", i);
    if (i > 0) fs::copy_file(folder / "chosen/000.flac", folder / name);
    chosen.push_back(Path(name));
  }
  chosen[3] = Path("odd/rate.flac");       // another rate: skipped silently
  chosen[5] = Path("chosen/missing.wav");  // named in an error message
  chosen[7] = Path("chosen/notes.txt");    // not an accepted extension: not probed
  platform::AnswerFileChooser(true, chosen);
  OpenFilesDialog();
  EXPECT_EQ(platform::TakeFileChooserRecords(),
            (std::vector<platform::FileChooserRecord>{
                {u"Open Audio files",
                 u"*.WAV,*.FLAC,*.AIFF,*.AIF,*.CUE|*.WAV;*.FLAC;*.AIFF;*.AIF;*.CUE|Cue (*.CUE)|"
                 u"*.CUE"}}));
  ASSERT_EQ(Playlist.size(), 96u);
  std::vector<std::u16string> passing;
  for (int i = 0; i < 120; ++i)
    if (i != 3 && i != 5 && i != 7) passing.push_back(chosen[i]);
  for (std::size_t i = 0; i < Playlist.size(); ++i) EXPECT_EQ(Playlist[i].FilePath, passing[i]);
  EXPECT_EQ(test::TakeStreamOpens().size(), 119u) << "the rest are probed and dropped";
  EXPECT_EQ(
      platform::TakeMessageBoxes(),
      (std::vector<MessageBoxRecord>{{u"Error", u"Error of the file 'missing.wav'", 0x1010}}));
  EXPECT_EQ(notes->back(), "chooser closed");
}

TEST_F(IntakeTest, ACancelledChooserAddsNothing) {
  platform::AnswerFileChooser(true, std::vector<std::u16string>{});
  OpenFilesDialog();
  EXPECT_TRUE(Playlist.empty());
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
  EXPECT_TRUE(notes->empty()) << "the open button is not repainted after a cancel";
}

TEST_F(IntakeTest, WithoutAnyChooserTheUserIsToldWhy) {
  platform::AnswerFileChooser(true, std::nullopt);
  OpenFilesDialog();
  const auto boxes = platform::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(*notes, std::vector<std::string>{"chooser closed"});
}

}  // namespace
}  // namespace nf::playlist
