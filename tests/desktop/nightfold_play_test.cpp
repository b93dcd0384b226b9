// Nightfold playing, heard at the device: dropped files played bit for bit and without gaps,
// pause, resume and stop with the buttons' colours following, a CUE track started at its exact
// offset, the second output pair of a 4-channel device, and files of a rate the list or the
// device cannot take.
#include <thread>

#include "platform/platform.h"
#include "tests/desktop/nightfold_session.h"

namespace nf::test {
namespace {

namespace fs = std::filesystem;

using NightfoldPlaying = NightfoldTest;

bool AllSilent(const std::vector<unsigned char>& bytes, std::size_t from) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())),
                     bytes.end(), [](unsigned char b) { return b == 0; });
}

TEST_F(NightfoldPlaying, SpacePlaysTheDroppedFilesBitForBitThenPausesResumesAndStops) {
  ChildProcess& nightfold = StartNightfold();
  const XWindow main = StartOn(nightfold, kStereoA);
  // Two FLAC files of different depths and a mono WAV (heard on both channels), one rate.
  const AudioFile first = MakeFlac("first.flac", 1.5, {2, 16, 44100}, 1);
  const AudioFile second = MakeFlac("second.flac", 1.0, {2, 24, 44100}, 2);
  const AudioFile third = MakeWav("third.wav", 1.0, {1, 16, 44100}, 3);
  DropFiles(main, {first.path, second.path, third.path});
  WaitForRows(main, 3);
  desktop().MoveMouse(main, kRestPoint);
  EXPECT_TRUE(WordShows(main, kPlayButton, kButtonTextColor));
  EXPECT_TRUE(WordShows(main, kPauseButton, kButtonTextColor));

  // The whole list, as the decoders of sox and flac see the files, joined without a gap.
  desktop().Key({"space"});
  WaitForPlayToEnd(main, 20000ms);
  EXPECT_TRUE(RecordedExactly(Recording(kStereoA),
                              Joined({&first.decoded, &second.decoded, &third.decoded})));

  // Again from the first file: Space pauses (the device hears silence) and resumes, S stops.
  desktop().Click(main, PanelRow(0));
  desktop().MoveMouse(main, kRestPoint);
  desktop().Key({"space"});
  WaitForWord(main, kPlayButton, kPlayLitColor, "the second play did not start");
  SaveScreen("playing");
  desktop().Key({"space"});
  WaitForWord(main, kPauseButton, kPausedColor, "the pause does not show");
  EXPECT_TRUE(WordShows(main, kPlayButton, kPlayLitColor)) << "still a play, paused";
  // The fade has ended when the colour shows; what the device took before it may still come.
  std::this_thread::sleep_for(600ms);
  const std::size_t paused_at = Recording(kStereoA).size();
  std::this_thread::sleep_for(500ms);
  const std::vector<unsigned char> while_paused = Recording(kStereoA);
  EXPECT_GT(while_paused.size(), paused_at) << "the device runs on";
  EXPECT_TRUE(AllSilent(while_paused, paused_at)) << "the device hears silence while paused";
  SaveScreen("paused");

  desktop().Key({"space"});
  WaitForWord(main, kPauseButton, kButtonTextColor, "the resume does not show");
  EXPECT_TRUE(WordShows(main, kPlayButton, kPlayLitColor));
  desktop().Key({"s"});
  WaitForWord(main, kPlayButton, kButtonTextColor, "the stop does not show");
  EXPECT_TRUE(WordShows(main, kPauseButton, kButtonTextColor));
  EXPECT_FALSE(AllSilent(Recording(kStereoA), while_paused.size())) << "the music came back";

  desktop().CloseAsWindowManager(main);
  EXPECT_EQ(WaitForExit(nightfold), 0);
  EXPECT_EQ(nightfold.Output(), "");
}

TEST_F(NightfoldPlaying, PStartsExactlyAtTheCueTrackClicked) {
  ChildProcess& nightfold = StartNightfold();
  const XWindow main = StartOn(nightfold, kStereoA);
  const AudioFile album = MakeFlac("album.flac", 3.0, {2, 16, 44100}, 21);
  const fs::path sheet = WriteText("album.cue",
                                   "PERFORMER \"Band\"\r\n"
                                   "FILE \"album.flac\" WAVE\r\n"
                                   "  TRACK 01 AUDIO\r\n"
                                   "    TITLE \"One\"\r\n"
                                   "    INDEX 01 00:00:00\r\n"
                                   "  TRACK 02 AUDIO\r\n"
                                   "    TITLE \"Two\"\r\n"
                                   "    INDEX 00 00:01:05\r\n"
                                   "    INDEX 01 00:01:20\r\n"
                                   "  TRACK 03 AUDIO\r\n"
                                   "    TITLE \"Three\"\r\n"
                                   "    INDEX 01 00:02:40\r\n");
  // The whole album first, then the sheet's three tracks.
  DropFiles(main, {album.path, sheet});
  WaitForRows(main, 4);
  desktop().Click(main, PanelRow(2));  // track 2
  desktop().MoveMouse(main, kRestPoint);
  desktop().Key({"p"});
  WaitForPlayToEnd(main, 20000ms);

  // INDEX 01 00:01:20: one second and 20 frames of 588 samples, 8 bytes a decoded frame. The
  // play runs on through track 3 to the album's end.
  const std::size_t track2 = (44100 + 20 * 588) * 8;
  const std::vector<unsigned char> from_track2(album.decoded.begin() + track2, album.decoded.end());
  EXPECT_TRUE(RecordedExactly(Recording(kStereoA), from_track2));

  desktop().CloseAsWindowManager(main);
  EXPECT_EQ(WaitForExit(nightfold), 0);
}

TEST_F(NightfoldPlaying, Out2PlaysOnTheThirdAndFourthChannels) {
  ChildProcess& nightfold = StartNightfold();
  const XWindow main = StartOn(nightfold, kQuad, /*out2=*/true);
  const AudioFile song = MakeFlac("song.flac", 0.8, {2, 16, 44100}, 31);
  DropFiles(main, {song.path});
  WaitForRows(main, 1);
  desktop().MoveMouse(main, kRestPoint);
  desktop().Key({"space"});
  WaitForPlayToEnd(main, 20000ms);

  // Each 4-channel frame: two silent samples, then the song's pair.
  std::vector<unsigned char> expected;
  for (std::size_t at = 0; at < song.decoded.size(); at += 8) {
    expected.insert(expected.end(), 8, 0);
    expected.insert(expected.end(), song.decoded.begin() + static_cast<std::ptrdiff_t>(at),
                    song.decoded.begin() + static_cast<std::ptrdiff_t>(at + 8));
  }
  EXPECT_TRUE(RecordedExactly(Recording(kQuad), expected));

  desktop().CloseAsWindowManager(main);
  EXPECT_EQ(WaitForExit(nightfold), 0);
}

TEST_F(NightfoldPlaying, AFileOfAnotherRateIsSkippedAndOneAboveTheDeviceIsRefused) {
  // A device whose top rate is 192 kHz.
  constexpr TestDevice kTop192{"nf_top192", "Desktop Top 192", 2};
  alsa().AddRecorded(kTop192.name, kTop192.description,
                     alsa().Card({.formats = {"FLOAT_LE"},
                                  .rates = {44100, 48000, 88200, 96000, 176400, 192000},
                                  .channels = 2,
                                  .chmap = "FL,FR"}));
  alsa().Write();
  ChildProcess& nightfold = StartNightfold();
  const XWindow dialog = WaitForDialog(nightfold);
  ChooseRow(dialog,
            DeviceRow(dialog, RowText(kTop192, u"  pcm 44.1/48.0/88.2/96.0/176.4/192.0 kHz")));
  const XWindow main = WaitForMainWindow(nightfold).window;

  const AudioFile fits = MakeFlac("fits.flac", 0.5, {2, 16, 44100}, 41);
  const AudioFile other = MakeWav("other.wav", 0.3, {2, 16, 48000}, 42);
  const AudioFile high = MakeWav("high.wav", 0.2, {2, 16, 384000}, 43);
  DropFiles(main, {fits.path, other.path, high.path});
  // The 48 kHz file is passed over without a word; the 384 kHz one gets its message.
  const XWindow box = desktop().WaitForWindow({.title = "PCM"});
  std::vector<XWindow> others;
  for (const XWindow& window : desktop().Windows())
    if (window.id != main.id && window.id != box.id) others.push_back(window);
  EXPECT_TRUE(others.empty()) << "another box: " << Describe(others.front());
  SaveScreen("rate-refused");
  desktop().Focus(box);
  desktop().Key({"Return"});
  desktop().WaitUntilNoWindow({.title = "PCM"});
  // The keyboard goes back to the main window, as a window manager would give it.
  desktop().Focus(main);
  WaitForRows(main, 1);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ShownRows(main), 1) << "only the 44.1 kHz file is listed";
  EXPECT_EQ(desktop().Windows(nightfold.pid()).size(), 1u) << "no other message";

  // What plays is that file alone.
  desktop().MoveMouse(main, kRestPoint);
  desktop().Key({"space"});
  WaitForPlayToEnd(main, 20000ms);
  EXPECT_TRUE(RecordedExactly(Recording(kTop192), fits.decoded));

  desktop().CloseAsWindowManager(main);
  EXPECT_EQ(WaitForExit(nightfold), 0);
}

}  // namespace
}  // namespace nf::test
