// sheet_text.h — a CUE sheet's bytes as lines of text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nf::playlist::internal {

// The sheet's lines; a line ends at CR, LF or CR LF. A sheet that begins with a byte-order mark
// is read in that encoding: UTF-8 (a byte that is no part of UTF-8 kept as a lone surrogate, as
// file names keep it), UTF-16 or UTF-32 of either byte order. Without a mark each line is read
// as UTF-8 where it is valid UTF-8, else as Windows-1252.
std::vector<std::u16string> SheetLines(const std::vector<std::uint8_t>& bytes);

// A line of Windows-1252 text.
std::u16string FromWindows1252(std::string_view line);

}  // namespace nf::playlist::internal
