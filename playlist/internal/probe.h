// probe.h — what the whole-file probe and the CUE reader share: the facts of an opened stream,
// the list rate's one rule, the fitted title.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nf::playlist::internal {

// The decoded length and the rate of an open probe stream. False when the engine cannot tell
// them, or tells a negative length or a rate that is no whole number of Hz from 1 up: such a
// stream cannot become an entry.
bool ReadStreamFacts(std::uint32_t handle, std::int64_t& length_bytes, std::int32_t& rate);
void FreeStream(std::uint32_t handle);

// A track of `rate` may join the list: the list rate is free (the rate fixes it, and the
// indicator shows it) or already this rate.
bool TakeTrackRate(std::int32_t rate);

// A title as a panel row shows it: unchanged up to DisplayTitleMaxChars characters, else fitted
// to the panel width in the row font.
std::u16string DisplayTitleFor(const std::u16string& title);

// ASCII letters upper-cased; extensions are compared this way.
std::u16string UpperAscii(std::u16string_view text);

}  // namespace nf::playlist::internal
