// The installed program: cmake --install into a fresh prefix puts the executable, the desktop
// entry and the icons where the freedesktop conventions look; the entry passes
// desktop-file-validate and starts the installed program by its own Exec line; and the icons
// are the background picture's moon, scaled.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/platform.h"
#include "resources/resources.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nf::platform::PixelGrid;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct ShellRun {
  int exit_code = -1;
  std::string output;
};

ShellRun Shell(const std::string& command) {
  ShellRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char block[4096];
  while (const std::size_t got = fread(block, 1, sizeof block, pipe)) run.output.append(block, got);
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::map<std::string, std::string> DesktopEntry(const fs::path& file) {
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (const auto equals = line.find('='); equals != std::string::npos && line[0] != '[')
      keys[line.substr(0, equals)] = line.substr(equals + 1);
  return keys;
}

// The arguments of an Exec value, as a desktop reads them: the value's own escapes first, then
// the words, a quoted one taking \" \` \$ \\ as those characters.
std::vector<std::string> ExecArguments(const std::string& value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    const char next = value[++i];
    text += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, in_word = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < text.size()) {
        word += text[++i];
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = in_word = true;
    } else if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

std::optional<PixelGrid> ReadPng(const fs::path& file) {
  const auto bytes = nf::platform::ReadWholeFile(nf::platform::FromUtf8(file.string()));
  if (!bytes) return std::nullopt;
  return nf::platform::DecodePng(*bytes);
}

TEST(Install, PutsEveryFileInItsPlaceAndTheEntryStartsTheInstalledProgram) {
  for (const char* prefix_name : {"plain", "with space, $dollar & 'quotes'"}) {
    SCOPED_TRACE(prefix_name);
    nf::test::TempFolder temp;
    const fs::path prefix = temp.path() / prefix_name;
    const ShellRun install = Shell(Quoted(NF_CMAKE) + " --install " + Quoted(NF_BUILD_DIR) +
                                   " --prefix " + Quoted(prefix.string()));
    ASSERT_EQ(install.exit_code, 0) << install.output;

    const fs::path program = prefix / "bin/Nightfold";  // the name the single-copy rule knows
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(access(program.c_str(), X_OK), 0);
    const fs::path entry = prefix / "share/applications/nightfold.desktop";
    ASSERT_TRUE(fs::is_regular_file(entry));
    for (const int size : {48, 64, 128, 256}) {
      const std::string dimensions = std::to_string(size) + "x" + std::to_string(size);
      const auto icon = ReadPng(prefix / "share/icons/hicolor" / dimensions / "apps/nightfold.png");
      ASSERT_TRUE(icon.has_value()) << dimensions;
      EXPECT_EQ(icon->width, size);
      EXPECT_EQ(icon->height, size);
    }

    const ShellRun validation = Shell("desktop-file-validate " + Quoted(entry.string()));
    EXPECT_EQ(validation.exit_code, 0);
    EXPECT_EQ(validation.output, "");
    auto keys = DesktopEntry(entry);
    EXPECT_EQ(keys["Name"], "Nightfold");
    EXPECT_EQ(keys["Icon"], "nightfold");
    EXPECT_EQ(keys["Categories"], "AudioVideo;Audio;Player;");
    for (const char* type : {"audio/x-wav;", "audio/wav;", "audio/x-aiff;", "audio/aiff;",
                             "audio/flac;", "audio/x-flac;", "application/x-cue;"})
      EXPECT_NE(keys["MimeType"].find(type), std::string::npos) << type;
    const std::vector<std::string> exec = ExecArguments(keys["Exec"]);
    ASSERT_FALSE(exec.empty()) << keys["Exec"];
    EXPECT_EQ(exec[0], program.string()) << keys["Exec"];

    // Started as the menu would start it, in fresh folders, but without a display: it deploys
    // its libraries, says it cannot open its window, and ends.
    const fs::path data = temp.path() / "data";
    std::string environment = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11";
    environment += " XDG_DATA_HOME=" + Quoted(data.string());
    environment += " XDG_STATE_HOME=" + Quoted((temp.path() / "state").string());
    const ShellRun started = Shell(environment + " " + Quoted(exec[0]));
    EXPECT_EQ(started.exit_code, 0) << started.output;
    EXPECT_NE(started.output.find(
                  "Nightfold: Nightfold could not open its window: no display could be reached."),
              std::string::npos)
        << started.output;
    for (const char* library : {"orva.dll", "orvo.dll", "orvu.dll"})
      EXPECT_TRUE(fs::is_regular_file(data / "Vantril/vl20" / library)) << library;
  }
}

// The colour channels in linear light.
std::array<double, 3> Linear(nf::platform::Color color) {
  const auto one = [](int value) {
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return {one(nf::platform::RedOf(color)), one(nf::platform::GreenOf(color)),
          one(nf::platform::BlueOf(color))};
}

TEST(Icons, ShowASquareOfTheBackgroundPictureAndScaleItDownInLinearLight) {
  const auto icon = [](int size) {
    const std::string dimensions = std::to_string(size) + "x" + std::to_string(size);
    return ReadPng(fs::path(NF_ICON_FOLDER) / dimensions / "apps/nightfold.png");
  };
  const auto large = icon(256);
  ASSERT_TRUE(large.has_value());
  // The largest is a square of the picture, pixel for pixel, somewhere in its middle scene.
  const auto background = nf::platform::DecodePng(nf::resources::BackgroundPng());
  ASSERT_TRUE(background.has_value());
  const auto found_at = [&](int left, int top) {
    for (int y = 0; y < large->height; ++y)
      for (int x = 0; x < large->width; ++x)
        if (large->At(x, y) != background->At(left + x, top + y)) return false;
    return true;
  };
  bool found = false;
  for (int top = 0; !found && top + 256 <= background->height; ++top)
    for (int left = 0; !found && left + 256 <= background->width; ++left)
      found = found_at(left, top);
  EXPECT_TRUE(found);
  // Each smaller size whose scale is whole is the mean of the pixels it covers.
  for (const int size : {128, 64}) {
    SCOPED_TRACE(size);
    const auto small = icon(size);
    ASSERT_TRUE(small.has_value());
    const int step = 256 / size;
    double worst = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        std::array<double, 3> mean{};
        for (int dy = 0; dy < step; ++dy)
          for (int dx = 0; dx < step; ++dx) {
            const auto c = Linear(large->At(x * step + dx, y * step + dy));
            for (int k = 0; k < 3; ++k) mean[k] += c[k] / (step * step);
          }
        const auto got = Linear(small->At(x, y));
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - mean[k]));
      }
    // An 8-bit value is within half a step of the exact mean, in its own encoding.
    EXPECT_LT(worst, 0.01);
  }
}

}  // namespace
