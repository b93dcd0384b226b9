// card_claim.cpp — opening an output device whose sound card a sound server holds. PipeWire and
// PulseAudio keep a card open while anything plays through them, and often for good; they let
// it go to a program that asks for it over the desktop's session bus with a higher priority,
// and take it back once that program lets the name go. So a device that another program holds
// is asked for, opened once its holder has let go, and its card given back when the device is
// freed. Main thread only: the output callback's thread never comes here.
#include <optional>
#include <string>

#include "engine/asio_output.h"
#include "engine/engine_codes.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "playback/playback_state.h"

namespace nf::playback {
namespace {

using engine::asio_output;

// A server answers once it has let the card go, yet it may close the device a moment later.
constexpr int CardReopenTries = 10;
constexpr std::uint32_t CardReopenMs = 100;

std::optional<int> ClaimedCard;  // asked for and not given back yet

// Asked while the card is ours and a program with a stronger claim wants it: a play keeps it;
// between plays it is not in use.
bool MayGiveUpCard(int) {
  return !PlayActive();
}

// The sound card behind output device `device`, when it is one that a server can hold.
std::optional<int> CardOf(std::int32_t device) {
  engine::OrvaDeviceInfo info{};
  if (device < 0 ||
      !asio_output.Orva_ASIO_GetDeviceInfo(static_cast<std::uint32_t>(device), &info) ||
      !info.driver)
    return std::nullopt;
  return platform::AlsaCardNumber(info.driver);
}

// Opens the device again while its former holder closes the card; the code of the last try.
std::optional<std::int32_t> ReopenHandedOverDevice(std::int32_t device, std::uint32_t flags) {
  std::int32_t code = engine::EngineErrorDriver;
  for (int attempt = 0; attempt < CardReopenTries && code == engine::EngineErrorDriver; ++attempt) {
    if (attempt > 0) platform::SleepMs(CardReopenMs);
    if (asio_output.Orva_ASIO_Init(device, flags)) return std::nullopt;
    code = asio_output.Orva_ASIO_ErrorGetCode();
  }
  return code;
}

}  // namespace

std::optional<std::int32_t> InitOutputDevice(std::int32_t device, std::uint32_t flags) {
  if (asio_output.Orva_ASIO_Init(device, flags)) return std::nullopt;
  const std::int32_t code = asio_output.Orva_ASIO_ErrorGetCode();
  // Only a device that another program holds is worth asking for, and only on a session bus.
  if (code != engine::EngineErrorDriver || !platform::SessionBusAvailable()) return code;
  const std::optional<int> card = CardOf(device);
  if (!card) return code;
  if (ClaimedCard != card) ReleaseOutputCard();  // one device at a time
  if (platform::ReserveAudioCard(*card, &MayGiveUpCard) != platform::CardReservation::Granted)
    return code;
  ClaimedCard = card;
  // Nobody held the name: the card is busy for a reason no one can be asked about.
  if (!platform::AudioCardHandedOver(*card)) {
    ReleaseOutputCard();
    return code;
  }
  const std::optional<std::int32_t> failure = ReopenHandedOverDevice(device, flags);
  if (failure) {
    platform::LogFailure("playback", "card " + std::to_string(*card) +
                                         " was let go by its holder, but output device " +
                                         std::to_string(device) + " still did not open");
    ReleaseOutputCard();
  }
  return failure;
}

void ReleaseOutputCard() {
  if (!ClaimedCard) return;
  platform::ReleaseAudioCard(*ClaimedCard);
  ClaimedCard.reset();
}

}  // namespace nf::playback
