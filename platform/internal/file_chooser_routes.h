// file_chooser_routes.h — the three ways to a file chooser, tried in turn by ChooseFilesToOpen,
// and what they share: the filter turned into caseless patterns, and the window kept painted
// while the user chooses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nf::platform::internal {

// One choice of file type: a display name and its patterns, already written so that they match
// without regard to case ("*.[wW][aA][vV]").
struct ChooserFilter {
  std::string name;
  std::vector<std::string> patterns;
};

// What a route came to: the user chose (maybe nothing: cancelled), or the route is not there.
struct RouteAnswer {
  bool shown = false;  // false: try the next route
  std::vector<std::u16string> paths;
};

// "Audio|*.WAV;*.FLAC|Cue|*.CUE" as filters; a name without patterns is left out.
std::vector<ChooserFilter> ParseChooserFilter(std::u16string_view filter);
// "*.WAV" as "*.[wW][aA][vV]": ASCII letters match either case, everything else itself.
std::string CaselessPattern(std::string_view pattern);

// Lets the toolkit repaint and move the program's windows, dropping their input.
void KeepWindowsPainted();

RouteAnswer ChooseWithPortal(const std::string& title, const std::vector<ChooserFilter>& filters);
RouteAnswer ChooseWithZenity(const std::string& title, const std::vector<ChooserFilter>& filters);
RouteAnswer ChooseWithKdialog(const std::string& title, const std::vector<ChooserFilter>& filters);

// A "file://" URI as a path: its percent escapes decoded to bytes (which need not be UTF-8);
// empty for any other kind of URI.
std::u16string PathFromFileUri(std::string_view uri);

}  // namespace nf::platform::internal
