// card_reservation.cpp — the requesting side of the device reservation protocol (ask for the
// name, ask the holder to let go, take the name over) and the holding side (the object at
// /org/freedesktop/ReserveDevice1/Audio<N> that answers RequestRelease, and the name lost to a
// program that takes it by force).
#include "platform/card_reservation.h"

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "platform/internal/session_bus.h"
#include "platform/log.h"

namespace nf::platform {
namespace {

constexpr const char* kInterface = "org.freedesktop.ReserveDevice1";

struct Reservation {
  int card = 0;
  std::string name;         // org.freedesktop.ReserveDevice1.Audio<card>
  std::string path;         // /org/freedesktop/ReserveDevice1/Audio<card>
  std::string device_name;  // hw:<card>
  CardGiveUpQuery may_give_up = nullptr;
  bool owned = false;
  bool handed_over = false;  // a holder had the name when we asked
  bus::Slot object;
  bus::Slot lost;
};

// By card; the records do not move, since the bus holds their addresses.
std::map<int, std::unique_ptr<Reservation>> reservations;

void LogCard(const Reservation& reservation, const std::string& cause) {
  LogFailure("card reservation", "card " + std::to_string(reservation.card) + ": " + cause);
}

int OnRequestRelease(sd_bus_message* message, void* data, sd_bus_error*) {
  auto& reservation = *static_cast<Reservation*>(data);
  std::int32_t priority = 0;
  const int r = sd_bus_message_read(message, "i", &priority);
  if (r < 0) return r;
  // Only a stronger claim is put to the program; a weaker or equal one is refused outright.
  const bool give_up = priority > CardReservationPriority && reservation.owned &&
                       reservation.may_give_up && reservation.may_give_up(reservation.card);
  // The name stays ours until the asker takes it over (we hold it replaceably); NameLost then
  // ends the reservation.
  return sd_bus_reply_method_return(message, "b", give_up ? 1 : 0);
}

int GetPriority(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "i", CardReservationPriority);
}

int GetApplicationName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                       sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "Nightfold");
}

int GetDeviceName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                  sd_bus_error*) {
  return sd_bus_message_append(reply, "s", static_cast<Reservation*>(data)->device_name.c_str());
}

const sd_bus_vtable kReservationVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_ARGS("RequestRelease", SD_BUS_ARGS("i", priority),
                            SD_BUS_RESULT("b", result), OnRequestRelease,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Priority", "i", GetPriority, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ApplicationName", "s", GetApplicationName, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ApplicationDeviceName", "s", GetDeviceName, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

int OnNameLost(sd_bus_message* message, void* data, sd_bus_error*) {
  auto& reservation = *static_cast<Reservation*>(data);
  const char* name = nullptr;
  if (sd_bus_message_read(message, "s", &name) < 0 || !name || reservation.name != name) return 0;
  if (reservation.owned) LogCard(reservation, "another program took the reservation over");
  reservation.owned = false;
  return 0;
}

// Registers the object and the NameLost watch before the name is ours, so that a request that
// arrives the moment we own it finds someone to answer.
std::unique_ptr<Reservation> Prepare(sd_bus* bus, int card, CardGiveUpQuery may_give_up) {
  auto reservation = std::make_unique<Reservation>();
  reservation->card = card;
  reservation->name = "org.freedesktop.ReserveDevice1.Audio" + std::to_string(card);
  reservation->path = "/org/freedesktop/ReserveDevice1/Audio" + std::to_string(card);
  reservation->device_name = "hw:" + std::to_string(card);
  reservation->may_give_up = may_give_up;
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_add_object_vtable(bus, &slot, reservation->path.c_str(), kInterface,
                                   kReservationVtable, reservation.get());
  if (r < 0) {
    LogCard(*reservation, std::string("sd_bus_add_object_vtable: ") + bus::Error().Describe(r));
    return nullptr;
  }
  reservation->object.reset(slot);
  r = sd_bus_match_signal(bus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NameLost", OnNameLost, reservation.get());
  if (r < 0) {
    if (!bus::CloseIfBroken(r, "watching a reservation"))
      LogCard(*reservation, std::string("watching NameLost: ") + bus::Error().Describe(r));
    return nullptr;
  }
  reservation->lost.reset(slot);
  return reservation;
}

// Asks the holder to let the card go; true when it agreed before the deadline.
bool AskHolder(sd_bus* bus, const Reservation& reservation, std::uint64_t timeout_us) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus, &raw, reservation.name.c_str(),
                                         reservation.path.c_str(), kInterface, "RequestRelease");
  bus::Message call(raw);
  if (r >= 0) r = sd_bus_message_append(call.get(), "i", CardReservationPriority);
  bus::Error error;
  raw = nullptr;
  if (r >= 0) r = sd_bus_call(bus, call.get(), timeout_us, error.get(), &raw);
  bus::Message reply(raw);
  if (r < 0) {
    // No answer in time, or a holder without the method, counts as a refusal.
    if (!bus::CloseIfBroken(r, "asking for a card"))
      LogCard(reservation, "the holder did not answer RequestRelease: " + error.Describe(r));
    return false;
  }
  int granted = 0;
  r = sd_bus_message_read(reply.get(), "b", &granted);
  if (r < 0) {
    LogCard(reservation, "RequestRelease answered with something else than a boolean");
    return false;
  }
  if (!granted) LogCard(reservation, "the holder keeps the card");
  return granted != 0;
}

int OnOwnerChanged(sd_bus_message*, void* data, sd_bus_error*) {
  *static_cast<bool*>(data) = true;
  return 0;
}

std::uint64_t NowUs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Takes the name over from a holder that agreed to let go. A holder that allows replacement
// hands it over at once; one that releases the name itself is waited for, until the deadline.
bool TakeOver(sd_bus* bus, const Reservation& reservation, std::uint64_t deadline_us) {
  const std::uint64_t flags = SD_BUS_NAME_ALLOW_REPLACEMENT | SD_BUS_NAME_REPLACE_EXISTING;
  int r = sd_bus_request_name(bus, reservation.name.c_str(), flags);
  if (r >= 0 || r == -EALREADY) return true;
  if (r != -EEXIST) {
    if (!bus::CloseIfBroken(r, "taking a card over"))
      LogCard(reservation, "RequestName: " + bus::Error().Describe(r));
    return false;
  }
  bool changed = false;
  const std::string rule =
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
      "member='NameOwnerChanged',arg0='" +
      reservation.name + "'";
  sd_bus_slot* raw = nullptr;
  r = sd_bus_add_match(bus, &raw, rule.c_str(), OnOwnerChanged, &changed);
  bus::Slot watch(raw);
  if (r < 0) return false;
  for (;;) {
    changed = false;
    r = sd_bus_request_name(bus, reservation.name.c_str(), flags);
    if (r >= 0 || r == -EALREADY) return true;
    if (r != -EEXIST) return false;
    while (!changed) {
      const std::uint64_t now = NowUs();
      if (now >= deadline_us) {
        LogCard(reservation, "the holder agreed but kept the name");
        return false;
      }
      r = sd_bus_process(bus, nullptr);
      if (r < 0) {
        bus::CloseIfBroken(r, "waiting for a card");
        return false;
      }
      if (r == 0) sd_bus_wait(bus, deadline_us - now);
    }
  }
}

}  // namespace

CardReservation ReserveAudioCard(int card, CardGiveUpQuery may_give_up, int wait_ms) {
  sd_bus* bus = bus::Connection();
  if (!bus) return CardReservation::NoBus;
  if (const auto found = reservations.find(card); found != reservations.end()) {
    if (found->second->owned) {
      found->second->may_give_up = may_give_up;
      return CardReservation::Granted;
    }
    reservations.erase(found);  // lost to another program: ask again from the start
  }
  std::unique_ptr<Reservation> reservation = Prepare(bus, card, may_give_up);
  if (!reservation)
    return bus::OpenConnection() ? CardReservation::Refused : CardReservation::NoBus;

  const std::uint64_t deadline = NowUs() + static_cast<std::uint64_t>(wait_ms) * 1000;
  int r = sd_bus_request_name(bus, reservation->name.c_str(), SD_BUS_NAME_ALLOW_REPLACEMENT);
  bool granted = r >= 0 || r == -EALREADY;
  if (!granted && r == -EEXIST) {
    granted =
        AskHolder(bus, *reservation, deadline - NowUs()) && TakeOver(bus, *reservation, deadline);
    reservation->handed_over = granted;
  } else if (!granted && !bus::CloseIfBroken(r, "asking for a card")) {
    LogCard(*reservation, "RequestName: " + bus::Error().Describe(r));
  }
  if (!bus::OpenConnection()) return CardReservation::NoBus;
  if (!granted) return CardReservation::Refused;
  reservation->owned = true;
  reservations[card] = std::move(reservation);
  sd_bus_flush(bus);
  return CardReservation::Granted;
}

void ReleaseAudioCard(int card) {
  const auto found = reservations.find(card);
  if (found == reservations.end()) return;
  sd_bus* bus = bus::OpenConnection();
  if (bus && found->second->owned) {
    const int r = sd_bus_release_name(bus, found->second->name.c_str());
    if (r < 0 && !bus::CloseIfBroken(r, "giving a card back"))
      LogCard(*found->second, "ReleaseName: " + bus::Error().Describe(r));
  }
  // The connection may have closed just now, and taken the records with it.
  if (const auto still = reservations.find(card); still != reservations.end())
    reservations.erase(still);
  if ((bus = bus::OpenConnection())) sd_bus_flush(bus);
}

bool AudioCardReserved(int card) {
  const auto found = reservations.find(card);
  return found != reservations.end() && found->second->owned;
}

bool AudioCardHandedOver(int card) {
  const auto found = reservations.find(card);
  return found != reservations.end() && found->second->owned && found->second->handed_over;
}

namespace bus {

void ForgetReservations() {
  sd_bus* bus = OpenConnection();
  for (const auto& [card, reservation] : reservations)
    if (bus && reservation->owned && sd_bus_is_open(bus) > 0)
      sd_bus_release_name(bus, reservation->name.c_str());
  reservations.clear();
}

}  // namespace bus
}  // namespace nf::platform
