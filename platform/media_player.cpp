// media_player.cpp — the object /org/mpris/MediaPlayer2 with its two interfaces,
// org.mpris.MediaPlayer2 (the application) and org.mpris.MediaPlayer2.Player (the transport),
// for a player without seeking, a previous track, a track list or a volume of its own.
#include "platform/media_player.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/events.h"
#include "platform/internal/session_bus.h"
#include "platform/log.h"
#include "platform/text_codec.h"

namespace nf::platform {
namespace {

constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// The types a file of the open dialog or a drop may have; informative only, since the player
// opens no address it is given (SupportedUriSchemes is empty).
constexpr const char* kMimeTypes[] = {"audio/wav",    "audio/x-wav",      "audio/vnd.wave",
                                      "audio/aiff",   "audio/x-aiff",     "audio/flac",
                                      "audio/x-flac", "application/x-cue"};

struct Offer {
  std::string name;  // the bus name we hold
  bus::Slot root;
  bus::Slot player;
};
std::unique_ptr<Offer> offer;  // while the interface is offered
PlayerState published;
std::int64_t (*position_query)() = nullptr;

// D-Bus strings must be valid UTF-8: a file name's stray bytes (kept as lone surrogates in the
// program's texts) become U+FFFD here.
std::string BusText(std::u16string_view text) {
  std::u16string clean(text);
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const char16_t c = clean[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 &&
        clean[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      clean[i] = 0xFFFD;
    }
  }
  return ToUtf8(clean);
}

template <MediaCommand command>
int OnCommand(sd_bus_message* message, void*, sd_bus_error*) {
  Event event;
  event.kind = EventKind::MediaCommand;
  event.command = static_cast<int>(command);
  bus::PostEvent(std::move(event));
  return sd_bus_reply_method_return(message, "");
}

// Previous, Seek and SetPosition: the interface says a player that cannot do them ignores them.
int OnIgnored(sd_bus_message* message, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(message, "");
}

int OnOpenUri(sd_bus_message* message, void*, sd_bus_error*) {
  return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_NOT_SUPPORTED,
                                    "Nightfold takes files from its open dialog and from drops");
}

using Getter = int (*)(sd_bus*, const char*, const char*, const char*, sd_bus_message*, void*,
                       sd_bus_error*);

template <bool value>
int GetBool(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
            sd_bus_error*) {
  return sd_bus_message_append(reply, "b", value ? 1 : 0);
}

int GetIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "Nightfold");
}

int GetDesktopEntry(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                    sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "nightfold");
}

int GetUriSchemes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                  sd_bus_error*) {
  return sd_bus_message_append(reply, "as", 0);
}

int GetMimeTypes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
  int r = sd_bus_message_open_container(reply, 'a', "s");
  for (const char* type : kMimeTypes)
    if (r >= 0) r = sd_bus_message_append(reply, "s", type);
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

int GetStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
              sd_bus_error*) {
  const char* text = published.status == PlaybackStatus::Playing  ? "Playing"
                     : published.status == PlaybackStatus::Paused ? "Paused"
                                                                  : "Stopped";
  return sd_bus_message_append(reply, "s", text);
}

int GetMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  if (published.track_id == 0) return sd_bus_message_append(reply, "a{sv}", 0);
  const std::string path = MediaTrackPath(published.track_id);
  const std::string title = BusText(published.title);
  return sd_bus_message_append(reply, "a{sv}", 3, "mpris:trackid", "o", path.c_str(), "xesam:title",
                               "s", title.c_str(), "mpris:length", "x",
                               static_cast<std::int64_t>(published.length_us));
}

// Rate, MinimumRate, MaximumRate and Volume: one speed, and no volume but the music's own.
int GetOne(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
           sd_bus_error*) {
  return sd_bus_message_append(reply, "d", 1.0);
}

int SetIgnored(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*,
               sd_bus_error*) {
  double ignored = 0;
  const int r = sd_bus_message_read(value, "d", &ignored);
  return r < 0 ? r : 0;
}

int GetPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  const std::int64_t position =
      position_query && published.status != PlaybackStatus::Stopped ? position_query() : 0;
  return sd_bus_message_append(reply, "x", position);
}

template <bool PlayerState::*flag>
int GetFlag(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
            sd_bus_error*) {
  return sd_bus_message_append(reply, "b", published.*flag ? 1 : 0);
}

constexpr std::uint64_t kConst = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr std::uint64_t kChanges = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

const sd_bus_vtable kRootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", OnCommand<MediaCommand::Raise>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", OnCommand<MediaCommand::Quit>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", GetBool<true>, 0, kConst),
    SD_BUS_PROPERTY("CanRaise", "b", GetBool<true>, 0, kConst),
    SD_BUS_PROPERTY("HasTrackList", "b", GetBool<false>, 0, kConst),
    SD_BUS_PROPERTY("Identity", "s", GetIdentity, 0, kConst),
    SD_BUS_PROPERTY("DesktopEntry", "s", GetDesktopEntry, 0, kConst),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", GetUriSchemes, 0, kConst),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", GetMimeTypes, 0, kConst),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kPlayerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", OnCommand<MediaCommand::Next>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", OnIgnored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", OnCommand<MediaCommand::Pause>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", OnCommand<MediaCommand::PlayPause>,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", OnCommand<MediaCommand::Stop>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", OnCommand<MediaCommand::Play>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Seek", SD_BUS_ARGS("x", offset), SD_BUS_NO_RESULT, OnIgnored,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("SetPosition", SD_BUS_ARGS("o", track_id, "x", position),
                            SD_BUS_NO_RESULT, OnIgnored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("OpenUri", SD_BUS_ARGS("s", uri), SD_BUS_NO_RESULT, OnOpenUri,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL_WITH_ARGS("Seeked", SD_BUS_ARGS("x", position), 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", GetStatus, 0, kChanges),
    SD_BUS_WRITABLE_PROPERTY("Rate", "d", GetOne, SetIgnored, 0, kChanges),
    SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0, kChanges),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", GetOne, SetIgnored, 0, kChanges),
    SD_BUS_PROPERTY("Position", "x", GetPosition, 0, 0),  // asked for, never announced
    SD_BUS_PROPERTY("MinimumRate", "d", GetOne, 0, kConst),
    SD_BUS_PROPERTY("MaximumRate", "d", GetOne, 0, kConst),
    SD_BUS_PROPERTY("CanGoNext", "b", GetFlag<&PlayerState::can_go_next>, 0, kChanges),
    SD_BUS_PROPERTY("CanGoPrevious", "b", GetBool<false>, 0, kConst),
    SD_BUS_PROPERTY("CanPlay", "b", GetFlag<&PlayerState::can_play>, 0, kChanges),
    SD_BUS_PROPERTY("CanPause", "b", GetFlag<&PlayerState::can_pause>, 0, kChanges),
    SD_BUS_PROPERTY("CanSeek", "b", GetBool<false>, 0, kConst),
    SD_BUS_PROPERTY("CanControl", "b", GetBool<true>, 0, kConst),
    SD_BUS_VTABLE_END,
};

// The names of the Player properties that differ between two states.
std::vector<const char*> ChangedProperties(const PlayerState& before, const PlayerState& after) {
  std::vector<const char*> names;
  if (before.status != after.status) names.push_back("PlaybackStatus");
  if (before.track_id != after.track_id || before.title != after.title ||
      before.length_us != after.length_us)
    names.push_back("Metadata");
  if (before.can_play != after.can_play) names.push_back("CanPlay");
  if (before.can_pause != after.can_pause) names.push_back("CanPause");
  if (before.can_go_next != after.can_go_next) names.push_back("CanGoNext");
  return names;
}

// The well-known name, or, should another process hold it, the per-process name the interface
// allows for a second instance.
bool RequestName(sd_bus* bus, Offer& into) {
  for (const std::string& name :
       {std::string(MediaPlayerBusName),
        std::string(MediaPlayerBusName) + ".instance" + std::to_string(getpid())}) {
    const int r = sd_bus_request_name(bus, name.c_str(), 0);
    if (r >= 0 || r == -EALREADY) {
      into.name = name;
      return true;
    }
    if (r != -EEXIST) {
      if (!bus::CloseIfBroken(r, "offering the media-player interface"))
        LogFailure("media player", "RequestName " + name + ": " + bus::Error().Describe(r));
      return false;
    }
  }
  return false;
}

}  // namespace

std::string MediaTrackPath(std::uint64_t track_id) {
  return "/org/nightfold/track/" + std::to_string(track_id);
}

bool StartMediaPlayer(std::int64_t (*position_us)()) {
  position_query = position_us;
  if (offer) return true;
  sd_bus* bus = bus::Connection();
  if (!bus) return false;
  auto made = std::make_unique<Offer>();
  sd_bus_slot* slot = nullptr;
  // The objects exist before the name does: a desktop that sees the name asks at once.
  int r = sd_bus_add_object_vtable(bus, &slot, kPath, kRootInterface, kRootVtable, nullptr);
  made->root.reset(slot);
  if (r >= 0) {
    r = sd_bus_add_object_vtable(bus, &slot, kPath, kPlayerInterface, kPlayerVtable, nullptr);
    made->player.reset(slot);
  }
  if (r < 0) {
    LogFailure("media player", "sd_bus_add_object_vtable: " + bus::Error().Describe(r));
    return false;
  }
  if (!RequestName(bus, *made)) return false;
  offer = std::move(made);
  sd_bus_flush(bus);
  return true;
}

void PublishPlayerState(const PlayerState& state) {
  const std::vector<const char*> changed = ChangedProperties(published, state);
  published = state;
  sd_bus* bus = bus::OpenConnection();
  if (!offer || !bus || changed.empty()) return;
  std::vector<char*> names;
  for (const char* name : changed) names.push_back(const_cast<char*>(name));
  names.push_back(nullptr);
  int r = sd_bus_emit_properties_changed_strv(bus, kPath, kPlayerInterface, names.data());
  if (r >= 0) r = sd_bus_flush(bus);
  if (r < 0 && !bus::CloseIfBroken(r, "announcing the player's state"))
    LogFailure("media player", "PropertiesChanged: " + bus::Error().Describe(r));
}

void StopMediaPlayer() {
  bus::ForgetMediaPlayer();
}

namespace bus {

void ForgetMediaPlayer() {
  if (!offer) return;
  sd_bus* bus = OpenConnection();
  if (bus && sd_bus_is_open(bus) > 0) {
    sd_bus_release_name(bus, offer->name.c_str());
    offer.reset();
    sd_bus_flush(bus);
  }
  offer.reset();
}

}  // namespace bus
}  // namespace nf::platform
