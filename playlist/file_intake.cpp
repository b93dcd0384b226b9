// file_intake.cpp — the three ways files reach the list: the file chooser, files dropped on the
// window, and one dropped folder read one level deep. All accept the same extensions and add in
// the order in which they list their files.
#include <algorithm>

#include "platform/platform.h"
#include "playlist/internal/list_state.h"
#include "playlist/internal/probe.h"
#include "playlist/playlist.h"

namespace nf::playlist {
namespace {

constexpr std::u16string_view kDialogTitle = u"Open Audio files";
// Display texts and pattern lists alternate.
constexpr std::u16string_view kDialogFilter =
    u"*.WAV,*.FLAC,*.AIFF,*.AIF,*.CUE|*.WAV;*.FLAC;*.AIFF;*.AIF;*.CUE|Cue (*.CUE)|*.CUE";
constexpr char16_t kDropSeparator = u'\n';

bool Accepted(std::u16string_view path) {
  return ExtensionAccepted(PathExtension(path));
}

void Notify(void (*notice)()) {
  if (notice) notice();
}

}  // namespace

std::u16string PathExtension(std::u16string_view path) {
  const std::size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos || dot == 0 || path[dot - 1] == u'/') return {};
  std::u16string_view extension = path.substr(dot + 1);
  if (extension.find_first_of(u" /") != std::u16string_view::npos) return {};
  return std::u16string(extension.substr(0, extension.find(u'"')));
}

bool ExtensionAccepted(std::u16string_view extension) {
  const std::u16string upper = internal::UpperAscii(extension);
  return std::find(std::begin(AcceptedExtensions), std::end(AcceptedExtensions), upper) !=
         std::end(AcceptedExtensions);
}

void OpenFilesDialog() {
  const auto chosen = platform::ChooseFilesToOpen(kDialogTitle, kDialogFilter);
  if (!chosen) {
    // Not a cancel: this desktop has no chooser to offer, and the user must learn why.
    platform::ShowMessageBox(
        u"Error",
        u"No file chooser could be shown. Install zenity, or drop the files on the window.",
        platform::MessageIconError | platform::MessageSystemModal);
  } else {
    // A cancel leaves the button as it is: hovered, until the mouse leaves it.
    if (chosen->empty()) return;
    for (std::size_t i = 0; i < chosen->size(); ++i) {
      // The window repaints and moves between files; what the user did meanwhile is not acted on.
      if (i > 0)
        while (platform::DispatchOnePendingEvent()) {
        }
      if (Accepted((*chosen)[i])) AddAudioFile((*chosen)[i]);
    }
  }
  Notify(internal::Notifications.FileChooserClosed);
}

void DropHandler(const std::u16string& dropped) {
  std::vector<std::u16string> names;
  for (std::size_t start = 0;;) {
    const std::size_t end = dropped.find(kDropSeparator, start);
    names.push_back(dropped.substr(start, end == std::u16string::npos ? end : end - start));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  // One name without an extension is taken for a folder (an empty drop is nothing at all).
  if (names.size() == 1 && PathExtension(names[0]).empty()) {
    if (names[0].empty()) return;
    Notify(internal::Notifications.ShowFirstPage);
    std::u16string folder = names[0];
    if (folder.back() != u'/') folder += u'/';
    ScanFolder(folder);
    return;
  }
  for (const std::u16string& name : names)
    if (Accepted(name)) AddAudioFile(name);
}

void ScanFolder(const std::u16string& folder) {
  std::vector<std::u16string> paths;
  for (const platform::FolderEntry& entry : platform::ListFolder(folder)) {
    if (entry.is_folder || entry.name.empty() || entry.name[0] == u'.') continue;
    if (Accepted(entry.name)) paths.push_back(folder + entry.name);
  }
  for (const std::u16string& path : paths)
    if (ProbeTrack(path, internal::UpperAscii(PathExtension(path)))) AppendEntry(ProbeRecord);
}

}  // namespace nf::playlist
