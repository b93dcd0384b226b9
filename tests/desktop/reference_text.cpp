// reference_text.cpp — texts drawn by the toolkit in memory, for comparing with screenshots.
#include "tests/desktop/reference_text.h"

#include "platform/platform.h"
#include "platform/testing.h"
#include "tests/desktop/child_process.h"

namespace nf::test {
namespace {

constexpr int kWindow = 90;
constexpr int kElement = 91;
constexpr int kFont = 92;

}  // namespace

platform::PixelGrid RenderTextElement(std::u16string_view text, const TextLook& look,
                                      platform::Size size) {
  // In memory: the test process shows nothing on the case's display.
  platform::UseOffscreenDisplay();
  if (!platform::StartToolkit()) throw HarnessError("the toolkit does not start in memory");
  platform::PixelGrid grid;
  if (platform::LoadFont(kFont, look.face, look.points) &&
      platform::OpenWindow(kWindow, {0, 0, size.width, size.height}, u"reference",
                           platform::WindowBorderless)) {
    platform::SetWindowColor(kWindow, look.back);
    platform::SetDefaultElementFont(kFont);
    platform::CreateTextElement(kElement, kWindow, {0, 0, size.width, size.height}, text);
    platform::SetTextElementColors(kElement, look.ink, look.back);
    grid = platform::ReadWindowPixels(kWindow).value_or(platform::PixelGrid{});
  }
  platform::StopToolkit();
  if (grid.pixels.empty()) throw HarnessError("the reference text could not be drawn");
  return grid;
}

platform::PixelGrid Crop(const platform::PixelGrid& grid, platform::Rect area) {
  if (area.x < 0 || area.y < 0 || area.x + area.width > grid.width ||
      area.y + area.height > grid.height)
    throw HarnessError("a crop beyond the picture");
  platform::PixelGrid part{area.width, area.height, {}};
  part.pixels.reserve(static_cast<std::size_t>(area.width) * area.height);
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) part.pixels.push_back(grid.At(x, y));
  return part;
}

int DifferingPixels(const platform::PixelGrid& a, const platform::PixelGrid& b) {
  if (a.width != b.width || a.height != b.height)
    return std::max(a.width * a.height, b.width * b.height);
  int differing = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
  return differing;
}

}  // namespace nf::test
