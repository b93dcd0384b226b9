// sheet_text.cpp — reading a CUE sheet's text: its encoding told by a byte-order mark, or line
// by line (UTF-8 where valid, else the Windows code page such sheets are mostly written in).
#include "playlist/internal/sheet_text.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "platform/platform.h"

namespace nf::playlist::internal {
namespace {

// Windows-1252 at 0x80..0x9F; the five bytes it leaves free stand for the same code points.
constexpr std::array<char16_t, 32> kHighControls{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool StartsWith(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> mark) {
  return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

bool ValidUtf8(std::string_view line) {
  char32_t code = 0;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t length = platform::DecodeUtf8At(line, i, code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Splits text at CR, LF and CR LF; a line break at the very end starts no further line.
template <typename Text, typename Decode>
std::vector<std::u16string> SplitLines(const Text& text, Decode decode) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back(decode(text.substr(start, end - start)));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
  return lines;
}

void AppendCodePoint(std::u16string& text, char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code >= 0x10000) {
    text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
    text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
  } else {
    text += static_cast<char16_t>(code);
  }
}

// UTF-16 or UTF-32 units after the mark, little- or big-endian; an incomplete last unit is left.
std::u16string DecodeWide(const std::vector<std::uint8_t>& bytes, std::size_t unit,
                          bool big_endian) {
  std::u16string text;
  for (std::size_t i = unit; i + unit <= bytes.size(); i += unit) {
    char32_t code = 0;
    for (std::size_t k = 0; k < unit; ++k)
      code |= static_cast<char32_t>(bytes[i + k]) << (8 * (big_endian ? unit - 1 - k : k));
    if (unit == 2)
      text += static_cast<char16_t>(code);  // surrogate pairs pass through as they are
    else
      AppendCodePoint(text, code);
  }
  return text;
}

}  // namespace

std::u16string FromWindows1252(std::string_view line) {
  std::u16string text;
  text.reserve(line.size());
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    text += byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : static_cast<char16_t>(byte);
  }
  return text;
}

std::vector<std::u16string> SheetLines(const std::vector<std::uint8_t>& bytes) {
  const auto as_is = [](std::u16string_view line) { return std::u16string(line); };
  // The UTF-32 little-endian mark begins like the UTF-16 one, so it is looked for first.
  if (StartsWith(bytes, {0xFF, 0xFE, 0x00, 0x00}))
    return SplitLines(std::u16string_view(DecodeWide(bytes, 4, false)), as_is);
  if (StartsWith(bytes, {0x00, 0x00, 0xFE, 0xFF}))
    return SplitLines(std::u16string_view(DecodeWide(bytes, 4, true)), as_is);
  if (StartsWith(bytes, {0xFF, 0xFE}))
    return SplitLines(std::u16string_view(DecodeWide(bytes, 2, false)), as_is);
  if (StartsWith(bytes, {0xFE, 0xFF}))
    return SplitLines(std::u16string_view(DecodeWide(bytes, 2, true)), as_is);

  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (StartsWith(bytes, {0xEF, 0xBB, 0xBF}))
    return SplitLines(text.substr(3),
                      [](std::string_view line) { return platform::FromUtf8(line); });
  return SplitLines(text, [](std::string_view line) {
    return ValidUtf8(line) ? platform::FromUtf8(line) : FromWindows1252(line);
  });
}

}  // namespace nf::playlist::internal
