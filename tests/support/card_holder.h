// card_holder.h — a stand-in for a sound server that holds a sound card through the device
// reservation protocol, as PulseAudio and PipeWire's session manager do: it owns
// org.freedesktop.ReserveDevice1.Audio<card> (replaceably, below JACK's INT32_MAX), answers
// RequestRelease by the priority rule, lets the card go when it agrees, and takes the name back
// as soon as it is free again (it watches NameOwnerChanged). Lives on a bus peer of its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_bus.h"

namespace nf::test {

enum class HolderAnswer {
  ByPriority,  // agrees when the asker's priority is above its own, as the servers do
  Refuse,      // always no
  Silent,      // never answers
};

struct HolderSetup {
  int card = 0;
  std::int32_t priority = 0;  // PulseAudio's
  HolderAnswer answer = HolderAnswer::ByPriority;
  // Allow the asker to replace it as owner. A holder that does not instead releases the name
  // itself `release_after_ms` after agreeing (never, when negative).
  bool replaceable = true;
  int release_after_ms = -1;
  const char* application = "Stand-in Sound Server";
  // The card itself: a file it keeps locked (flock) while its card is open, as a server keeps
  // the device open. A fake card of the tests' ALSA configuration with this lock file is busy
  // exactly then. Empty: the card is only a flag.
  std::string card_lock{};
  // Agrees at once but closes its card this long afterwards, as a server may (0: before it
  // answers).
  int close_after_ms = 0;
};

class CardHolder {
 public:
  explicit CardHolder(HolderSetup setup);
  ~CardHolder();
  CardHolder(const CardHolder&) = delete;
  CardHolder& operator=(const CardHolder&) = delete;

  // True once it owns the name at the start.
  bool started() const { return started_; }
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  BusPeer& peer() { return peer_; }

  // Whether it owns the name now (asked of the bus).
  bool OwnsName();
  // Whether it has its card open: from the start, until it agrees to let go (or a moment
  // later, with close_after_ms), and again once it has taken the name back.
  bool CardOpen();
  // What happened, in order: "asked <priority>", "agreed", "refused", "lost the name",
  // "released the name", "took the name back", and "found the card busy" when it took the name
  // back while another program still had the card open.
  std::vector<std::string> History();

 private:
  friend struct CardHolderCallbacks;
  void Note(std::string what);
  // Opens or closes the card (its lock and its flag); false when the card is busy.
  bool OpenCard();
  void CloseCard();

  HolderSetup setup_;
  std::string name_;
  std::string path_;
  BusPeer peer_;
  bool started_ = false;
  // Written on the peer's thread, read by the test.
  std::mutex mutex_;
  bool card_open_ = false;
  int lock_fd_ = -1;
  std::vector<std::string> history_;
  // Kept on the peer's thread only.
  std::vector<sd_bus_slot*> slots_;
  std::vector<sd_bus_message*> unanswered_;
  bool handed_over_ = false;  // another program has owned the name since we last had it
  std::thread releaser_;
  std::thread closer_;
};

// A program that opens a card without the reservation protocol (a player of its own on the
// device): it holds the card's lock (HolderSetup::card_lock) for as long as it lives.
class PlainCardUser {
 public:
  explicit PlainCardUser(const std::string& card_lock);
  ~PlainCardUser();
  PlainCardUser(const PlainCardUser&) = delete;
  PlainCardUser& operator=(const PlainCardUser&) = delete;
  bool holds() const { return holds_; }

 private:
  int fd_ = -1;
  bool holds_ = false;
};

}  // namespace nf::test
