// make_icons.cpp — makes the program's icon from the background picture built into it: the
// square around the moon and the ridges below it, at each size the desktop asks for, in the
// layout of an icon theme:
//   make_icons OUTPUT_FOLDER SIZE...   writes OUTPUT_FOLDER/<size>x<size>/apps/nightfold.png
// The largest size is the square itself, pixel for pixel; smaller ones average the pixels each
// covers in linear light, so that the stars stay as bright as the eye expects.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "resources/resources.h"

namespace {

// The square of the background picture the icon shows.
constexpr int kLeft = 372;
constexpr int kTop = 96;
constexpr int kSide = 256;  // the largest size

double ToLinear(std::uint8_t value) {
  const double v = value / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::uint8_t FromLinear(double v) {
  v = std::clamp(v, 0.0, 1.0);
  const double encoded = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(encoded * 255));
}

using Plane = std::vector<std::array<double, 3>>;  // linear red, green, blue, row by row

// Area-weighted resampling of `source` (width x height) to `size` x `size`: each new pixel is
// the mean of the source area it covers, partly covered pixels counting by their share.
Plane Resample(const Plane& source, int width, int height, int size) {
  const auto weights = [size](int length) {
    // For each target index, the (source index, share) pairs it covers.
    std::vector<std::vector<std::pair<int, double>>> cover(size);
    const double step = static_cast<double>(length) / size;
    for (int t = 0; t < size; ++t) {
      const double from = t * step, to = (t + 1) * step;
      for (int s = static_cast<int>(from); s < length && s < to; ++s) {
        const double share = std::min<double>(s + 1, to) - std::max<double>(s, from);
        if (share > 0) cover[t].push_back({s, share / step});
      }
    }
    return cover;
  };
  const auto across = weights(width), down = weights(height);
  Plane rows(static_cast<std::size_t>(size) * height);  // resampled across, then down
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < size; ++x)
      for (const auto& [s, w] : across[x])
        for (int c = 0; c < 3; ++c) rows[y * size + x][c] += w * source[y * width + s][c];
  Plane out(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y)
    for (const auto& [s, w] : down[y])
      for (int x = 0; x < size; ++x)
        for (int c = 0; c < 3; ++c) out[y * size + x][c] += w * rows[s * size + x][c];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  namespace platform = nf::platform;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty() ||
      std::any_of(sizes.begin(), sizes.end(), [](int size) { return size < 1 || size > kSide; })) {
    std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER SIZE... (sizes 1 to %d)\n", kSide);
    return 2;
  }
  const auto background = platform::DecodePng(nf::resources::BackgroundPng());
  if (!background || background->width < kLeft + kSide || background->height < kTop + kSide) {
    std::fprintf(stderr, "make_icons: the built-in background picture cannot be read\n");
    return 1;
  }
  Plane square(static_cast<std::size_t>(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const platform::Color color = background->At(kLeft + x, kTop + y);
      square[y * kSide + x] = {ToLinear(platform::RedOf(color)), ToLinear(platform::GreenOf(color)),
                               ToLinear(platform::BlueOf(color))};
    }
  for (const int size : sizes) {
    platform::PixelGrid grid{size, size, {}};
    if (size == kSide) {
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) grid.pixels.push_back(background->At(kLeft + x, kTop + y));
    } else {
      for (const auto& [red, green, blue] : Resample(square, kSide, kSide, size))
        grid.pixels.push_back(
            platform::RgbColor(FromLinear(red), FromLinear(green), FromLinear(blue)));
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) /
                                         (std::to_string(size) + "x" + std::to_string(size)) /
                                         "apps";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path file = folder / "nightfold.png";
    if (error || !platform::WritePngFile(platform::FromUtf8(file.string()), grid)) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
