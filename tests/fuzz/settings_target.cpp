// settings_target.cpp — "nf.is" holding the input, read by LoadSettingsFrom as the launch reads
// it. What it accepts, and the values it takes, must be what the file's layout says, read here
// on its own from the bytes:
//   the magic 9A 3C 34 01; a name of UTF-16LE units up to CR (with a LF after it), LF, NUL or
//   the end; the output channel, three rate flags, the check byte and one byte more (0 when
//   past the end); valid when the file has at least 5 bytes, the magic and a check byte of
//   0..100 as a signed byte.
// A file it accepts is then saved from those values, as after the device dialog, and must read
// back the same.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/promise.h"
#include "tests/support/temp_folder.h"
#include "ui/ui.h"

namespace nf::fuzz {
namespace {

namespace fs = std::filesystem;

struct Layout {
  bool valid = false;
  std::u16string name;
  std::int8_t channel = 0, rate96k = 0, rate192k = 0, rate384k = 0;
};

Layout ReadLayout(const std::uint8_t* data, std::size_t size) {
  Layout layout;
  if (size < 5 || data[0] != 0x9A || data[1] != 0x3C || data[2] != 0x34 || data[3] != 0x01)
    return layout;
  std::size_t at = 4;
  for (;;) {
    if (at + 2 > size) {  // a unit cut short is read as far as it goes, and ends the name
      at = size;
      break;
    }
    const auto unit = static_cast<char16_t>(data[at] | data[at + 1] << 8);
    at += 2;
    if (unit == u'\n' || unit == u'\0') break;
    if (unit == u'\r') {
      if (at + 2 <= size && data[at] == 0x0A && data[at + 1] == 0x00) at += 2;
      break;
    }
    layout.name += unit;
  }
  const auto byte = [&](std::size_t k) {
    return static_cast<std::int8_t>(at + k < size ? data[at + k] : 0);
  };
  layout.channel = byte(0);
  layout.rate96k = byte(1);
  layout.rate192k = byte(2);
  layout.rate384k = byte(3);
  layout.valid = byte(4) >= 0 && byte(4) <= 100;
  return layout;
}

void ExpectRead(const Layout& layout) {
  Expect(app::SettingsValid == layout.valid, "a file is taken exactly when its layout holds",
         app::SettingsValid, layout.valid);
  Expect(platform::TakeVirtualSleeps() == std::vector<std::uint32_t>{20}, "one pause of 20 ms");
  if (!layout.valid) return;
  Expect(app::SavedDeviceName == layout.name, "the name is the units up to the line end",
         static_cast<std::int64_t>(app::SavedDeviceName.size()),
         static_cast<std::int64_t>(layout.name.size()));
  Expect(app::SavedOutputChannel == layout.channel, "the output channel follows the name",
         app::SavedOutputChannel, layout.channel);
  Expect(app::SavedRate96k == layout.rate96k && app::SavedRate192k == layout.rate192k &&
             app::SavedRate384k == layout.rate384k,
         "the three rate flags follow it");
}

}  // namespace
}  // namespace nf::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nf;
  using namespace nf::fuzz;
  static test::TempFolder* folder = [] {
    platform::UseVirtualClock(true);
    app::SettingsCheckByte = 95;  // as the launch sequence sets it
    return new test::TempFolder;
  }();
  const std::u16string program_folder = platform::FromUtf8(folder->path().string() + "/");
  std::ofstream(folder->path() / "nf.is", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  const Layout layout = ReadLayout(data, size);
  app::LoadSettingsFrom(program_folder);
  Expect(app::ProgramFolder == program_folder, "the program folder is the one given");
  ExpectRead(layout);
  if (!layout.valid) return 0;

  // Saved from what was read, as the dialog's choice would be, and read again.
  engine::DeviceEntry device;
  device.Name = app::SavedDeviceName;
  device.Rate96k = app::SavedRate96k;
  device.Rate192k = app::SavedRate192k;
  device.Rate384k = app::SavedRate384k;
  ui::ChooseDevice(device, app::SavedOutputChannel);
  app::SaveSettings();
  platform::TakeVirtualSleeps();
  Expect(fs::file_size(folder->path() / "nf.is") == 15 + 2 * layout.name.size(),
         "a saved file is 15 bytes and the name",
         static_cast<std::int64_t>(fs::file_size(folder->path() / "nf.is")),
         static_cast<std::int64_t>(layout.name.size()));
  app::LoadSettingsFrom(program_folder);
  ExpectRead(layout);
  return 0;
}
