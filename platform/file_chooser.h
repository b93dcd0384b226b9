// file_chooser.h — the desktop's own file chooser, for opening files. Where a desktop portal
// answers on the session bus its chooser is used, else zenity, else kdialog.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nf::platform {

// Shows the chooser for existing files, several at once, titled `title`. `filter` lists the
// choices of file type as the program writes them: display names and pattern lists alternate,
// separated by "|", the patterns of one list by ";" ("Audio|*.WAV;*.FLAC|Cue|*.CUE"); the first
// is selected, and patterns match names without regard to case. Returns the chosen files' full
// paths in the order the chooser gives them, empty when the user cancels; nothing when no
// chooser could be shown at all (the failure log says why). While the chooser is open the
// program's windows are kept painted and their input is dropped, as under any modal dialog.
std::optional<std::vector<std::u16string>> ChooseFilesToOpen(std::u16string_view title,
                                                             std::u16string_view filter);

}  // namespace nf::platform
