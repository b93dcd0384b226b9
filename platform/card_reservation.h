// card_reservation.h — asking the desktop's sound server for a sound card, over the device
// reservation protocol of the session bus: the name org.freedesktop.ReserveDevice1.Audio<card>
// belongs to whoever uses card <card>. A holder gives the card up when a program with a higher
// priority asks (RequestRelease), and takes it back when that program lets the name go.
//
// Nightfold asks with CardReservationPriority: above the sound servers (PulseAudio holds its
// cards at 0, PipeWire's session manager WirePlumber at -20), far below INT32_MAX, which JACK
// uses to say it never gives a card up. A program that asks Nightfold for a card with a higher
// priority gets it only when the program's answer (`may_give_up`) says it no longer uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nf::platform {

inline constexpr std::int32_t CardReservationPriority = 100;
// How long a reservation waits, at most, for the holder's answer and then for the name.
inline constexpr int CardReservationWaitMs = 3000;

enum class CardReservation {
  Granted,  // the name is ours: the holder has let the card go (or nobody held it)
  Refused,  // the holder keeps the card (it said no, did not answer in time, or is JACK)
  NoBus,    // no session bus: nobody can be asked, the card is as it is
};

// Called on the main thread, inside the event wait, when a program with a higher priority asks
// for a card we hold: true when the program has stopped using the card (it is then handed
// over); false keeps it. Only a question: it must not wait for events.
using CardGiveUpQuery = bool (*)(int card);

// Asks for card `card`. Blocks the calling (main) thread for at most wait_ms. A card already
// reserved is granted at once. Without a `may_give_up` every request for the card is refused.
CardReservation ReserveAudioCard(int card, CardGiveUpQuery may_give_up = nullptr,
                                 int wait_ms = CardReservationWaitMs);
// Lets the name go, so that the sound server takes its card back. Nothing when not reserved.
void ReleaseAudioCard(int card);
// True while the name is ours (a holder that took it back by force ends that).
bool AudioCardReserved(int card);
// True while the name is ours and was handed over by a holder that had it when we asked: a
// sound server that has let the card go, and may still be closing it. False when nobody held
// the name, so that a busy card is busy for another reason.
bool AudioCardHandedOver(int card);

// The ALSA card number behind a device name of the hardware kind: "hw:CARD=PCH,DEV=0" (as the
// output library names devices), "hw:CARD=1", "hw:1,0", "hw:PCH". A card named by its id is
// looked up as the link <cards_folder>/<id> -> card<N>. Nothing for other devices ("null",
// "pulse", "default", plug-ins), which no sound server reserves.
std::optional<int> AlsaCardNumber(std::string_view device,
                                  std::string_view cards_folder = "/proc/asound");

}  // namespace nf::platform
