// sound_cards.cpp — which ALSA card a hardware device name means, read from the names alone and
// the kernel's card links under /proc/asound (no ALSA call: the platform does not link ALSA).
#include <unistd.h>

#include <charconv>
#include <map>
#include <string>

#include "platform/card_reservation.h"
#include "platform/testing.h"

namespace nf::platform {
namespace {

// The kernel numbers cards 0..31 (SNDRV_CARDS).
constexpr int kMaxCards = 32;

std::map<std::string, int, std::less<>> test_cards;  // NameTestSoundCard

std::optional<int> Number(std::string_view text) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value >= kMaxCards)
    return std::nullopt;
  return value;
}

std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// A card id names a link "<id> -> card<N>" beside the card folders.
std::optional<int> CardOfId(std::string_view id, std::string_view cards_folder) {
  if (id.empty() || id.find('/') != std::string_view::npos || id == "." || id == "..")
    return std::nullopt;
  const std::string link = std::string(cards_folder) + "/" + std::string(id);
  char target[64];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
  const std::string_view name(target, static_cast<std::size_t>(length));
  if (!name.starts_with("card")) return std::nullopt;
  return Number(name.substr(4));
}

}  // namespace

void NameTestSoundCard(std::string_view device, int card) {
  if (card < 0)
    test_cards.erase(std::string(device));
  else
    test_cards[std::string(device)] = card;
}

std::optional<int> AlsaCardNumber(std::string_view device, std::string_view cards_folder) {
  if (const auto found = test_cards.find(device); found != test_cards.end()) return found->second;
  constexpr std::string_view kPrefix = "hw:";
  if (!device.starts_with(kPrefix)) return std::nullopt;
  std::string_view arguments = device.substr(kPrefix.size());
  std::optional<std::string_view> card;
  for (bool first = true; !arguments.empty(); first = false) {
    const std::size_t comma = arguments.find(',');
    const std::string_view argument = arguments.substr(0, comma);
    arguments = comma == std::string_view::npos ? std::string_view() : arguments.substr(comma + 1);
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) {
      if (first) card = argument;  // positional: the card comes first
    } else if (argument.substr(0, equals) == "CARD") {
      card = argument.substr(equals + 1);
    }
  }
  if (!card) return std::nullopt;
  const std::string_view value = Unquoted(*card);
  if (const auto number = Number(value)) return number;
  return CardOfId(value, cards_folder);
}

}  // namespace nf::platform
