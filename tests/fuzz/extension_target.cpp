// extension_target.cpp — the extension rule over any UTF-16 text (the input's bytes taken in
// pairs, little-endian; lone surrogates and NULs included), as names arrive from drops, the
// file chooser, folders and CUE sheets. Checked against what the rule promises, put here in
// other terms than the code's:
//  - an extension is a piece of the last name that directly follows a dot which neither starts
//    the path nor a name, and holds no dot, slash, blank or double quote;
//  - a folder put in front of the path changes nothing;
//  - exactly WAV, CUE, FLAC, AIF and AIFF are accepted, each letter in either ASCII case and no
//    other character standing in for one.
#include <string>
#include <string_view>

#include "playlist/playlist.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/promise.h"

namespace nf::fuzz {
namespace {

bool SameIgnoringAsciiCase(std::u16string_view text, std::u16string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != upper[i] && text[i] != upper[i] + (u'a' - u'A')) return false;
  return true;
}

bool ShouldAccept(std::u16string_view extension) {
  for (const std::u16string_view accepted : {u"WAV", u"CUE", u"FLAC", u"AIF", u"AIFF"})
    if (SameIgnoringAsciiCase(extension, accepted)) return true;
  return false;
}

void CheckAcceptance(std::u16string_view extension) {
  Expect(playlist::ExtensionAccepted(extension) == ShouldAccept(extension),
         "exactly the five extensions are accepted, in any ASCII case",
         playlist::ExtensionAccepted(extension), static_cast<std::int64_t>(extension.size()));
}

}  // namespace
}  // namespace nf::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nf::fuzz;
  std::u16string path;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    path += static_cast<char16_t>(data[i] | data[i + 1] << 8);

  const std::u16string extension = nf::playlist::PathExtension(path);
  if (!extension.empty()) {
    const std::size_t dot = path.rfind(u'.');
    Expect(dot != std::u16string::npos && dot > 0 && path[dot - 1] != u'/',
           "an extension follows a dot inside a name", static_cast<std::int64_t>(dot));
    Expect(std::u16string_view(path).substr(dot + 1).starts_with(extension),
           "an extension is what follows the last dot", static_cast<std::int64_t>(dot));
    Expect(extension.find_first_of(u"./ \"") == std::u16string::npos,
           "an extension holds no dot, slash, blank or double quote");
  }
  Expect(nf::playlist::PathExtension(u"folder/" + path) == extension,
         "a folder in front changes nothing");
  CheckAcceptance(extension);
  CheckAcceptance(path);  // the input itself, taken as an extension
  return 0;
}
