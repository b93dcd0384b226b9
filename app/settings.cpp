// settings.cpp — "nf.is", the settings file beside the executable: the device chosen in an
// earlier run, its output pair and three of its rate capabilities, in the program's own layout
// (all little-endian, n the name's UTF-16 units):
//   0       4   the magic number 20200602 (9A 3C 34 01)
//   4       2n  the device name, UTF-16LE, no byte-order mark, no terminator
//   4+2n    4   CR LF as UTF-16LE (0D 00 0A 00)
//   8+2n    1   output channel (0 for "Out 1", else the device's second pair)
//   9+2n    3   96, 192 and 384 kHz accepted (0 or 1 each)
//   12+2n   1   the check byte, valid in 0..100
//   13+2n   2   0 and 255, not read back
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/log.h"
#include "ui/ui.h"

namespace nf::app {
namespace {

constexpr std::size_t ShortestSettingsFile = 5;

// A reader over the file's bytes that, like a file, returns fewer bytes than asked at its end.
struct SettingsReader {
  const std::vector<std::uint8_t>& bytes;
  std::size_t at = 0;

  std::optional<std::uint32_t> Read32() {
    if (bytes.size() - at < 4) return Short();
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    at += 4;
    return value;
  }
  std::optional<char16_t> ReadUnit() {
    if (bytes.size() - at < 2) return Short();
    const char16_t unit = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
    at += 2;
    return unit;
  }
  bool NextUnitIs(char16_t unit) const {
    return bytes.size() - at >= 2 && (bytes[at] | bytes[at + 1] << 8) == unit;
  }
  std::int8_t ReadByte() {
    if (at >= bytes.size()) return 0;  // a byte read past the end gives 0
    return static_cast<std::int8_t>(bytes[at++]);
  }
  std::nullopt_t Short() {
    at = bytes.size();  // a short read takes what there was
    return std::nullopt;
  }

  // One line of UTF-16: up to a CR (with the LF after it), a LF or a NUL, none of them kept.
  std::u16string ReadLine() {
    std::u16string line;
    for (;;) {
      const std::optional<char16_t> unit = ReadUnit();
      if (!unit || *unit == u'\n' || *unit == u'\0') return line;
      if (*unit == u'\r') {
        if (NextUnitIs(u'\n')) at += 2;  // CR LF ends the line as one; a lone CR leaves the rest
        return line;
      }
      line += *unit;
    }
  }
};

void ReadSettingsFile(const std::u16string& path) {
  std::int8_t check_byte = 0;
  const std::optional<std::int64_t> size = platform::FileSize(path);
  // A missing file, a folder of that name, or fewer bytes than a magic number and a name unit.
  if (size && *size >= static_cast<std::int64_t>(ShortestSettingsFile)) {
    if (const auto bytes = platform::ReadWholeFile(path)) {
      SettingsReader file{*bytes};
      if (file.Read32() == SettingsMagic) {
        SavedDeviceName = file.ReadLine();
        SavedOutputChannel = file.ReadByte();
        SavedRate96k = file.ReadByte();
        SavedRate192k = file.ReadByte();
        SavedRate384k = file.ReadByte();
        check_byte = file.ReadByte();
        file.ReadByte();  // always 0; not used
        // A file cut short reads as zeros past its end and is still taken: its flags then no
        // longer match a device that plays 96 kHz and up, and the dialog comes back.
        SettingsValid = true;
      }
    }
  }
  if (check_byte < 0 || check_byte > 100) SettingsValid = false;
}

void Put16(std::vector<std::uint8_t>& out, char16_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

void LoadSettings() {
  LoadSettingsFrom(platform::ExecutableFolder());
}

void LoadSettingsFrom(std::u16string_view program_folder) {
  SettingsValid = false;
  SavedDeviceName.clear();
  SavedOutputChannel = SavedRate96k = SavedRate192k = SavedRate384k = 0;
  ProgramFolder = program_folder;
  ReadSettingsFile(ProgramFolder + std::u16string(SettingsFileName));
  platform::SleepMs(20);
}

void SaveSettings() {
  const engine::DeviceEntry& device = ui::SelectedDevice;
  std::vector<std::uint8_t> bytes;
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(SettingsMagic >> shift));
  for (const char16_t unit : device.Name) Put16(bytes, unit);
  Put16(bytes, u'\r');
  Put16(bytes, u'\n');
  for (const std::int8_t value : {ui::OutputChannel, device.Rate96k, device.Rate192k,
                                  device.Rate384k, SettingsCheckByte, std::int8_t{0}})
    bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(0xFF);
  // Written whole or not at all: a failed write leaves the earlier file as it was.
  const std::u16string path = ProgramFolder + std::u16string(SettingsFileName);
  if (const platform::WriteResult written =
          platform::WriteWholeFile(path, bytes.data(), bytes.size());
      !written)
    platform::LogFailure("app", "SaveSettings: " + platform::ToUtf8(path) +
                                    " could not be written (" + written.failure +
                                    "); the device chosen is kept for this run");
  platform::SleepMs(20);
}

}  // namespace nf::app
