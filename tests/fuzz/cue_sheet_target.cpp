// cue_sheet_target.cpp — a CUE sheet from the input, taken in as the intake routes take a sheet
// (ProbeTrack with its extension), over small real audio files beside it that it may name,
// probed by the decoder engine's own code linked in. Whatever the sheet holds, every entry
// appended must be one the track loader can play: a file it names, the file's own rate (the
// list's), and a byte range in whole frames inside that file's decoded length. Every stream the
// reader opened is freed again, and it says nothing in a message box.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "engine/decoder_engine.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "playlist/playlist.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/linked_decoder.h"
#include "tests/fuzz/promise.h"
#include "tests/support/stream_tracking.h"
#include "tests/support/temp_folder.h"

namespace nf::fuzz {
namespace {

namespace fs = std::filesystem;
using playlist::PlaylistEntry;

// The files the seeds name; the fuzzer learns the names from them. Silent, mono, 8-bit (the
// tests' own fixture maker), so that even the long ones take little room.
struct AudioFile {
  const char* name;
  int rate;
  std::int64_t frames;
};
constexpr AudioFile kAudioFiles[] = {
    {"a.wav", 44100, 3 * 44100},
    {"b.wav", 44100, 2 * 44100},
    {"sub/c.wav", 44100, 44100},
    {"Caf\xC3\xA9.wav", 44100, 44100},
    {"d.aiff", 44100, 44100},
    {"album.flac", 44100, 125 * 44100},
    {"other.flac", 48000, 48000},
    {"long.flac", 750, (100 * 60 + 10) * 750},  // a sheet frame is 10 sample frames here
};

struct Setting {
  test::TempFolder folder;
  std::u16string sheet;
  std::map<fs::path, AudioFile> files;  // by canonical path
};

const Setting& Prepare() {
  static Setting* setting = [] {
    auto* made = new Setting;
    for (const AudioFile& file : kAudioFiles) {
      const fs::path path = made->folder / file.name;
      fs::create_directories(path.parent_path());
      if (!test::MakeSilentAudio(path, file.rate, file.frames))
        Broken("the audio files are made (sox and flac must be installed)");
      made->files.emplace(fs::canonical(path), file);
    }
    made->sheet = platform::FromUtf8((made->folder / "sheet.cue").string());
    engine::decoder_engine = LinkedDecoder();
    test::TrackStreams();
    // Long titles are fitted to a panel row in the row font, as the window has it.
    platform::LoadFont(platform::RowFont, u"Segoe UI Light", 11);
    platform::RecordMessageBoxes(true);
    return made;
  }();
  return *setting;
}

// The decoded length of the file an entry names: known for the files made here, else what the
// engine says (a sheet may name any file the reader can reach with its folder in front).
std::int64_t DecodedLength(const Setting& setting, const std::u16string& path, std::int32_t rate) {
  std::error_code error;
  const fs::path canonical = fs::canonical(platform::ToUtf8(path), error);
  if (!error) {
    if (const auto known = setting.files.find(canonical); known != setting.files.end()) {
      Expect(known->second.rate == rate, "a track has its file's rate", known->second.rate, rate);
      return known->second.frames * 8;
    }
  }
  const engine::DecoderEngine& engine = LinkedDecoder();
  std::u16string kind = playlist::PathExtension(path);
  for (char16_t& c : kind)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  const bool flac = kind == u"FLAC";
  const std::uint32_t handle =
      (flac ? engine.Orvo_FLAC_StreamCreateFile : engine.Orvo_StreamCreateFile)(
          0, path.c_str(), 0, 0, engine::OrvoProbeFlags);
  Expect(handle != 0, "a track's file opens");
  const std::int64_t length = engine.Orvo_ChannelGetLength(handle, engine::OrvoPosByte);
  engine.Orvo_StreamFree(handle);
  return length;
}

void CheckEntry(const Setting& setting, const PlaylistEntry& entry) {
  Expect(!entry.FilePath.empty(), "a track names its file");
  Expect(entry.IsCueTrack == 1, "a track is marked as one");
  Expect(entry.SampleRate > 0, "a track has a rate", entry.SampleRate);
  Expect(entry.SampleRate == playlist::ListSampleRate, "a track has the list's rate",
         entry.SampleRate, playlist::ListSampleRate);
  Expect(entry.StartOffset >= 0, "a track starts inside its file", entry.StartOffset);
  Expect(entry.EndOffset >= entry.StartOffset, "a track ends after its start", entry.StartOffset,
         entry.EndOffset);
  Expect(entry.StartOffset % 8 == 0 && entry.EndOffset % 8 == 0, "a track is whole frames",
         entry.StartOffset, entry.EndOffset);
  Expect(entry.LengthBytes == entry.EndOffset - entry.StartOffset, "a track's length is its range",
         entry.LengthBytes, entry.EndOffset - entry.StartOffset);
  const std::int64_t file_length = DecodedLength(setting, entry.FilePath, entry.SampleRate);
  Expect(entry.EndOffset <= file_length, "a track ends inside its file", entry.EndOffset,
         file_length);
  Expect(playlist::ExtensionAccepted(entry.Extension) && entry.Extension != u"CUE",
         "a track's extension is an audio file's");
  Expect(entry.Title.starts_with(entry.DisplayTitle), "the row shows the start of the title",
         static_cast<std::int64_t>(entry.DisplayTitle.size()),
         static_cast<std::int64_t>(entry.Title.size()));
}

}  // namespace
}  // namespace nf::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nf;
  using namespace nf::fuzz;
  const Setting& setting = Prepare();
  playlist::EmptyPlaylist();
  test::TakeStreamOpens();
  std::ofstream(platform::ToUtf8(setting.sheet), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  Expect(!playlist::ProbeTrack(setting.sheet, u"cue"), "a sheet leaves the caller nothing to add");
  Expect(test::LiveStreams() == 0, "every stream the reader opened is freed",
         static_cast<std::int64_t>(test::LiveStreams()));
  Expect(platform::TakeMessageBoxes().empty(), "the reader shows no message");

  const auto& entries = playlist::Playlist;
  Expect(entries.size() <= static_cast<std::size_t>(playlist::MaxPlaylistEntries),
         "the list holds at most 96 entries", static_cast<std::int64_t>(entries.size()));
  std::int64_t total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    CheckEntry(setting, entries[i]);
    total += entries[i].LengthBytes;
    if (i > 0)
      Expect(entries[i].EntryId == entries[i - 1].EntryId + 2, "entry ids follow in twos",
             entries[i - 1].EntryId, entries[i].EntryId);
  }
  Expect(total == playlist::PlaylistTotalBytes, "the total is the sum of the lengths", total,
         playlist::PlaylistTotalBytes);
  Expect(entries.empty() || playlist::ListSampleRate > 0, "a list with tracks has a rate");
  return 0;
}
