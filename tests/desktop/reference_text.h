// reference_text.h — what a line of text looks like when drawn by the window toolkit, rendered
// here in the test process (in memory, no display) with the same font the program asks for.
// The program's windows show their texts as pixels only; comparing a part of a screenshot with
// this rendering tells whether the program drew exactly that text, character for character.
#pragma once

#include <string>
#include <string_view>

#include "platform/toolkit_types.h"

namespace nf::test {

struct TextLook {
  std::u16string face;  // asked of fontconfig, as the program asks for it
  int points = 0;
  platform::Color ink = 0;
  platform::Color back = 0;
};

// A static text element of `size` holding `text`, left-aligned, as the toolkit draws it.
platform::PixelGrid RenderTextElement(std::u16string_view text, const TextLook& look,
                                      platform::Size size);

// The part `area` of `grid` (which must lie inside it).
platform::PixelGrid Crop(const platform::PixelGrid& grid, platform::Rect area);

// How many pixels differ between two grids of one size (all of them when the sizes differ).
int DifferingPixels(const platform::PixelGrid& a, const platform::PixelGrid& b);

}  // namespace nf::test
