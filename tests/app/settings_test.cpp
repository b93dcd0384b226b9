// The settings file "nf.is": the bytes written for a chosen device, and what reading makes of
// good, foreign, short, cut-off and odd files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/testing.h"
#include "tests/support/temp_folder.h"
#include "ui/ui.h"

namespace nf::app {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
const Bytes kMagic{0x9A, 0x3C, 0x34, 0x01};
const Bytes kLineEnd{0x0D, 0x00, 0x0A, 0x00};
const Bytes kNameX{0x58, 0x00};
// Output channel 2, 96 and 192 kHz but not 384, check byte 95, then 0 and 255.
const Bytes kSevenBytes{0x02, 0x01, 0x01, 0x00, 0x5F, 0x00, 0xFF};

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseVirtualClock(true);
    platform::RecordMessageBoxes(true);
    ui::ChooseDevice({}, 0);
    SettingsCheckByte = 95;  // as the launch sequence sets it
  }
  void TearDown() override {
    EXPECT_TRUE(platform::TakeMessageBoxes().empty()) << "the settings file never says a word";
    ui::ChooseDevice({}, 0);
    platform::RecordMessageBoxes(false);
    platform::UseVirtualClock(false);
  }

  std::u16string Folder() const { return platform::FromUtf8(folder_.path().string() + "/"); }
  fs::path FilePath() const { return folder_.path() / "nf.is"; }
  void WriteFile(const Bytes& bytes) const {
    std::ofstream(FilePath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  Bytes FileBytes() const {
    std::ifstream in(FilePath(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void Load() {
    LoadSettingsFrom(Folder());
    EXPECT_EQ(platform::TakeVirtualSleeps(), std::vector<std::uint32_t>{20});
  }
  void Save(const std::u16string& name, std::int8_t output_channel, std::int8_t rate96k,
            std::int8_t rate192k, std::int8_t rate384k) {
    engine::DeviceEntry device;
    device.Name = name;
    device.Index = 3;
    device.Out2Channel = output_channel;
    device.Rate44k1 = device.Rate48k = device.Rate88k2 = 1;  // not saved
    device.Rate96k = rate96k;
    device.Rate192k = rate192k;
    device.Rate384k = rate384k;
    ui::ChooseDevice(device, output_channel);
    ProgramFolder = Folder();
    SaveSettings();
    EXPECT_EQ(platform::TakeVirtualSleeps(), std::vector<std::uint32_t>{20});
  }

  test::TempFolder folder_;
};

TEST_F(Settings, AChosenDeviceIsSavedByteForByteAndReadBack) {
  struct Case {
    const char* what;
    std::u16string name;
    std::int8_t channel, rate96k, rate192k, rate384k;
    Bytes bytes;
  };
  const Case cases[] = {
      {"\"X\" on Out 2 at channel 2, 96 and 192 kHz",
       u"X",
       2,
       1,
       1,
       0,
       {0x9A, 0x3C, 0x34, 0x01, 0x58, 0x00, 0x0D, 0x00, 0x0A, 0x00, 0x02, 0x01, 0x01, 0x00, 0x5F,
        0x00, 0xFF}},
      {"an empty name: the magic, the line end and seven bytes",
       u"",
       0,
       0,
       0,
       0,
       {0x9A, 0x3C, 0x34, 0x01, 0x0D, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5F, 0x00, 0xFF}},
      {"a name outside the Basic Multilingual Plane: two units each", u"\U0001F3B5\U0001F3B9", 0, 1,
       1, 1,
       Concat({kMagic,
               {0x3C, 0xD8, 0xB5, 0xDF, 0x3C, 0xD8, 0xB9, 0xDF},
               kLineEnd,
               {0x00, 0x01, 0x01, 0x01, 0x5F, 0x00, 0xFF}})},
      {"a name of the Basic Multilingual Plane beyond Latin", u"\u00c9cho \u97f3", 6, 0, 1, 0,
       Concat({kMagic,
               {0xC9, 0x00, 0x63, 0x00, 0x68, 0x00, 0x6F, 0x00, 0x20, 0x00, 0xF3, 0x97},
               kLineEnd,
               {0x06, 0x00, 0x01, 0x00, 0x5F, 0x00, 0xFF}})},
  };
  for (const Case& c : cases) {
    Save(c.name, c.channel, c.rate96k, c.rate192k, c.rate384k);
    EXPECT_EQ(FileBytes(), c.bytes) << c.what;
    EXPECT_EQ(FileBytes().size(), 15 + 2 * c.name.size()) << c.what;
    Load();
    EXPECT_TRUE(SettingsValid) << c.what;
    EXPECT_EQ(SavedDeviceName, c.name) << c.what;
    EXPECT_EQ(SavedOutputChannel, c.channel) << c.what;
    EXPECT_EQ(SavedRate96k, c.rate96k) << c.what;
    EXPECT_EQ(SavedRate192k, c.rate192k) << c.what;
    EXPECT_EQ(SavedRate384k, c.rate384k) << c.what;
    EXPECT_EQ(ProgramFolder, Folder()) << c.what;
  }
}

TEST_F(Settings, SavingReplacesTheWholeFile) {
  Save(u"A much longer device name than the next", 2, 1, 1, 1);
  Save(u"X", 2, 1, 1, 0);
  EXPECT_EQ(FileBytes(), Concat({kMagic, kNameX, kLineEnd, kSevenBytes}));
}

TEST_F(Settings, ReadingAcceptsWhatTheLayoutHoldsAndNothingElse) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool valid;
    std::u16string name = u"X";  // when valid
    std::int8_t channel = 2, rate96k = 1, rate192k = 1, rate384k = 0;
  };
  const auto with_check = [](std::uint8_t check) {
    return Concat({kMagic, kNameX, kLineEnd, {0x02, 0x01, 0x01, 0x00, check, 0x00, 0xFF}});
  };
  const Case cases[] = {
      {"the seventeen bytes of a saved file", Concat({kMagic, kNameX, kLineEnd, kSevenBytes}),
       true},
      {"a wrong magic number", Concat({{0x9B, 0x3C, 0x34, 0x01}, kNameX, kLineEnd, kSevenBytes}),
       false},
      {"the magic number big-endian",
       Concat({{0x01, 0x34, 0x3C, 0x9A}, kNameX, kLineEnd, kSevenBytes}), false},
      {"exactly the four bytes of the magic number", kMagic, false},
      {"nothing", {}, false},
      // Cut short: the name runs to the end, every byte read past the end is 0, and a check
      // byte of 0 passes. A device saved with 96/192/384 kHz no longer matches such flags, so
      // the dialog comes back instead of a wrong device being taken.
      {"the magic number and one byte", Concat({kMagic, {0x58}}), true, u"", 0, 0, 0, 0},
      {"a name without a line end", Concat({kMagic, kNameX}), true, u"X", 0, 0, 0, 0},
      {"a name and an odd byte", Concat({kMagic, kNameX, {0x0D}}), true, u"X", 0, 0, 0, 0},
      {"cut off after the line end", Concat({kMagic, kNameX, kLineEnd}), true, u"X", 0, 0, 0, 0},
      {"cut off inside the six bytes: the check byte reads 0",
       Concat({kMagic, kNameX, kLineEnd, {0x02, 0x01, 0x01}}), true, u"X", 2, 1, 1, 0},
      {"without the last byte, which is not read",
       Concat({kMagic, kNameX, kLineEnd, {0x02, 0x01, 0x01, 0x00, 0x5F, 0x00}}), true},
      {"with bytes after the layout",
       Concat({kMagic, kNameX, kLineEnd, kSevenBytes, {0x41, 0x00, 0x0D, 0x00}}), true},
      {"check byte 0", with_check(0), true},
      {"check byte 100", with_check(100), true},
      {"check byte 101", with_check(101), false},
      {"check byte 127", with_check(127), false},
      {"check byte 128: negative as a signed byte", with_check(128), false},
      {"check byte 255", with_check(255), false},
      {"a LF alone ends the name", Concat({kMagic, kNameX, {0x0A, 0x00}, kSevenBytes}), true},
      {"a CR alone ends the name and leaves what follows",
       Concat({kMagic, kNameX, {0x0D, 0x00}, kSevenBytes}), true},
      {"a NUL ends the name", Concat({kMagic, kNameX, {0x00, 0x00}, kSevenBytes}), true},
      {"an empty name", Concat({kMagic, kLineEnd, kSevenBytes}), true, u""},
      {"CR CR LF: the second CR starts the six bytes",
       Concat({kMagic, kNameX, {0x0D, 0x00, 0x0D, 0x00, 0x0A}, {0x00, 0x5F, 0x00, 0xFF}}), true,
       u"X", 0x0D, 0x00, 0x0A, 0x00},
      {"any output channel and flag value is taken as it is",
       Concat({kMagic, kNameX, kLineEnd, {0xC8, 0x07, 0x00, 0x02, 0x5F, 0x00, 0xFF}}), true, u"X",
       -56, 7, 0, 2},
  };
  for (const Case& c : cases) {
    WriteFile(c.bytes);
    Load();
    EXPECT_EQ(SettingsValid, c.valid) << c.what;
    if (!SettingsValid || !c.valid) continue;
    EXPECT_EQ(SavedDeviceName, c.name) << c.what;
    EXPECT_EQ(SavedOutputChannel, c.channel) << c.what;
    EXPECT_EQ(SavedRate96k, c.rate96k) << c.what;
    EXPECT_EQ(SavedRate192k, c.rate192k) << c.what;
    EXPECT_EQ(SavedRate384k, c.rate384k) << c.what;
  }
}

TEST_F(Settings, AMissingOrUnreadableFileIsNoFileAtAll) {
  Load();
  EXPECT_FALSE(SettingsValid) << "no file";
  fs::create_directory(FilePath());
  Load();
  EXPECT_FALSE(SettingsValid) << "a folder named nf.is";
  fs::remove(FilePath());
  // A valid file read before does not linger into a later read that finds nothing.
  WriteFile(Concat({kMagic, kNameX, kLineEnd, kSevenBytes}));
  Load();
  ASSERT_TRUE(SettingsValid);
  fs::remove(FilePath());
  Load();
  EXPECT_FALSE(SettingsValid) << "removed";
  if (geteuid() == 0) return;  // nothing is unreadable for the superuser
  WriteFile(Concat({kMagic, kNameX, kLineEnd, kSevenBytes}));
  fs::permissions(FilePath(), fs::perms::none);
  Load();
  EXPECT_FALSE(SettingsValid) << "unreadable";
}

TEST_F(Settings, AFileThatCannotBeWrittenIsPassedOverSilently) {
  ui::ChooseDevice({}, 0);
  ProgramFolder = Folder() + u"no such folder/";
  SaveSettings();
  EXPECT_EQ(platform::TakeVirtualSleeps(), std::vector<std::uint32_t>{20});
  EXPECT_FALSE(fs::exists(folder_.path() / "no such folder"));
  // A folder in the file's place is left as it is.
  fs::create_directory(FilePath());
  ProgramFolder = Folder();
  SaveSettings();
  EXPECT_TRUE(fs::is_directory(FilePath()));
  EXPECT_EQ(ui::SelectedDevice.Name, u"");  // the run goes on with what was chosen
}

TEST_F(Settings, TheProgramFolderIsTheExecutablesFolder) {
  LoadSettings();
  platform::TakeVirtualSleeps();
  EXPECT_EQ(ProgramFolder, platform::ExecutableFolder());
  ASSERT_FALSE(ProgramFolder.empty());
  EXPECT_EQ(ProgramFolder.back(), u'/');
}

}  // namespace
}  // namespace nf::app
