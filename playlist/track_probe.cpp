// track_probe.cpp — a file becomes an entry: opened once with the decoder engine for its decoded
// length and its rate, held against the device's highest rate and the list rate, given the
// titles the panels and the now-playing display show, and freed again on every way out.
#include <array>

#include "engine/asio_output.h"
#include "engine/decoder_engine.h"
#include "platform/platform.h"
#include "playlist/internal/list_state.h"
#include "playlist/internal/probe.h"
#include "playlist/playlist.h"

namespace nf::playlist {
namespace {

using RateFlag = std::int8_t engine::DeviceEntry::*;
struct FlagRate {
  RateFlag flag;
  std::int32_t rate;
};
// Highest first. The 705.6 and 768 kHz flags are left out: no track above 384 kHz is taken.
constexpr std::array<FlagRate, 7> kDeviceRates{{{&engine::DeviceEntry::Rate384k, 384000},
                                                {&engine::DeviceEntry::Rate352k8, 352800},
                                                {&engine::DeviceEntry::Rate192k, 192000},
                                                {&engine::DeviceEntry::Rate176k4, 176400},
                                                {&engine::DeviceEntry::Rate96k, 96000},
                                                {&engine::DeviceEntry::Rate88k2, 88200},
                                                {&engine::DeviceEntry::Rate48k, 48000}}};
constexpr std::int32_t kLowestDeviceRate = 44100;

engine::DeviceEntry DeviceInUse() {
  const auto ask = internal::Queries.SelectedDevice;
  return ask ? ask() : engine::DeviceEntry{};
}

// The file-name part of a path: everything after its last "/".
std::u16string_view FileName(std::u16string_view path) {
  const std::size_t slash = path.rfind(u'/');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// The file name less "." and the extension, cut by the extension's length as it was passed.
std::u16string TitleOf(std::u16string_view path, std::u16string_view extension) {
  const std::u16string_view name = FileName(path);
  const std::size_t cut = extension.size() + 1;
  return std::u16string(name.substr(0, name.size() > cut ? name.size() - cut : 0));
}

// Opens a probe stream for an upper-cased extension; 0 for any other kind of file.
std::uint32_t OpenProbeStream(const std::u16string& path, std::u16string_view kind) {
  const auto& engine = engine::decoder_engine;
  engine::Orvo_StreamCreateFileFn create = nullptr;
  if (kind == u"WAV" || kind == u"AIF" || kind == u"AIFF") create = engine.Orvo_StreamCreateFile;
  if (kind == u"FLAC") create = engine.Orvo_FLAC_StreamCreateFile;
  if (!create) return 0;
  return create(0, path.c_str(), 0, 0, engine::OrvoProbeFlags);
}

bool IsTrackKind(std::u16string_view kind) {
  return kind == u"WAV" || kind == u"AIF" || kind == u"AIFF" || kind == u"FLAC";
}

void ShowFileError(std::u16string_view path) {
  std::u16string text = u"Error of the file '";
  text += FileName(path);
  text += u"'";
  platform::ShowMessageBox(u"Error", text,
                           platform::MessageIconError | platform::MessageSystemModal);
}

}  // namespace

namespace internal {

bool ReadStreamFacts(std::uint32_t handle, std::int64_t& length_bytes, std::int32_t& rate) {
  const auto& engine = engine::decoder_engine;
  if (!engine.Orvo_ChannelGetLength || !engine.Orvo_ChannelGetAttribute) return false;
  length_bytes = engine.Orvo_ChannelGetLength(handle, engine::OrvoPosByte);
  float reported = 0;
  if (engine.Orvo_ChannelGetAttribute(handle, engine::OrvoAttribFreq, &reported) == 0) return false;
  // Out of this range the truncation to whole Hz has no meaning.
  if (!(reported >= 1.0f && reported < 2147483648.0f)) return false;
  rate = static_cast<std::int32_t>(reported);
  return length_bytes >= 0;
}

void FreeStream(std::uint32_t handle) {
  if (handle != 0 && engine::decoder_engine.Orvo_StreamFree)
    engine::decoder_engine.Orvo_StreamFree(handle);
}

bool TakeTrackRate(std::int32_t rate) {
  if (FixListSampleRate(rate)) {
    if (Notifications.PaintRateIndicator) Notifications.PaintRateIndicator(RateInKhz(rate));
    return true;
  }
  return ListSampleRate == rate;
}

std::u16string DisplayTitleFor(const std::u16string& title) {
  if (platform::CharacterCount(title) <= DisplayTitleMaxChars) return title;
  return FitTextToWidth(title, platform::RowFont, PanelTextWidth);
}

std::u16string UpperAscii(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return upper;
}

}  // namespace internal

std::int32_t DeviceMaxRate(const engine::DeviceEntry& device) {
  for (const auto& [flag, rate] : kDeviceRates)
    if (device.*flag != 0) return rate;
  return kLowestDeviceRate;
}

void AddAudioFile(const std::u16string& path) {
  if (ProbeTrack(path, PathExtension(path))) AppendEntry(ProbeRecord);
}

bool ProbeTrack(const std::u16string& path, const std::u16string& extension) {
  const std::u16string kind = internal::UpperAscii(extension);
  if (kind == u"CUE") return ReadCueSheet(path);
  if (!IsTrackKind(kind)) return false;
  const std::int32_t max_rate = DeviceMaxRate(DeviceInUse());

  const std::uint32_t handle = OpenProbeStream(path, kind);
  if (handle == 0) {
    ShowFileError(path);
    return false;
  }
  PlaylistEntry& record = internal::ProbeRecord;
  record = PlaylistEntry{};
  record.FilePath = path;
  record.Extension = extension;
  // A stream whose length or rate the engine cannot tell is as unusable as one it cannot open.
  if (!internal::ReadStreamFacts(handle, record.LengthBytes, record.SampleRate)) {
    internal::FreeStream(handle);
    ShowFileError(path);
    return false;
  }
  if (record.SampleRate > max_rate) {
    internal::FreeStream(handle);
    platform::ShowMessageBox(u"PCM", u"Sample rate too match.",
                             platform::MessageIconInformation | platform::MessageSystemModal);
    return false;
  }
  if (!internal::TakeTrackRate(record.SampleRate)) {
    internal::FreeStream(handle);
    return false;
  }
  record.Title = TitleOf(path, extension);
  record.DisplayTitle = internal::DisplayTitleFor(record.Title);
  record.IsCueTrack = 0;
  record.EntryId = MakeEntryId();
  internal::FreeStream(handle);
  return true;
}

std::uint32_t OpenTrackStream(const std::u16string& path) {
  return OpenProbeStream(path, internal::UpperAscii(PathExtension(path)));
}

std::u16string FitTextToWidth(std::u16string_view text, int font, int width) {
  if (platform::TextWidth(font, text) <= width) return std::u16string(text);
  // Whole characters only: a cut inside a surrogate pair would leave half a character.
  for (std::size_t count = platform::CharacterCount(text); count-- > FitTextMinChars;) {
    const std::u16string_view prefix = platform::FirstCharacters(text, count);
    if (platform::TextWidth(font, prefix) <= width) return std::u16string(prefix);
  }
  return std::u16string(platform::FirstCharacters(text, FitTextMinChars));
}

std::u16string RateInKhz(std::int32_t rate) {
  const std::int64_t tenths = (static_cast<std::int64_t>(rate) + 50) / 100;
  std::u16string text = platform::FromUtf8(std::to_string(tenths / 10));
  text += u'.';
  text += static_cast<char16_t>(u'0' + tenths % 10);
  return text;
}

}  // namespace nf::playlist
