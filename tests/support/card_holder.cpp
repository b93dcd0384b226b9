// card_holder.cpp — the stand-in sound server's side of the device reservation protocol.
#include "tests/support/card_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace nf::test {

struct CardHolderCallbacks {
  static int RequestRelease(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& holder = *static_cast<CardHolder*>(data);
    std::int32_t priority = 0;
    const int r = sd_bus_message_read(message, "i", &priority);
    if (r < 0) return r;
    holder.Note("asked " + std::to_string(priority));
    const HolderSetup& setup = holder.setup_;
    if (setup.answer == HolderAnswer::Silent) {
      holder.unanswered_.push_back(sd_bus_message_ref(message));
      return 1;
    }
    if (setup.answer == HolderAnswer::Refuse || priority <= setup.priority) {
      holder.Note("refused");
      return sd_bus_reply_method_return(message, "b", 0);
    }
    if (setup.close_after_ms > 0) {
      if (holder.closer_.joinable()) holder.closer_.join();  // the last time's, long done
      holder.closer_ = std::thread([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(holder.setup_.close_after_ms));
        holder.CloseCard();
      });
    } else {
      holder.CloseCard();
    }
    holder.Note("agreed");
    if (!setup.replaceable && setup.release_after_ms >= 0) {
      holder.releaser_ = std::thread([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(holder.setup_.release_after_ms));
        holder.peer_.Async([&holder](sd_bus* bus) {
          if (sd_bus_release_name(bus, holder.name_.c_str()) >= 0) holder.Note("released the name");
          return 0;
        });
      });
    }
    return sd_bus_reply_method_return(message, "b", 1);
  }

  static int Priority(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                      void* data, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", static_cast<CardHolder*>(data)->setup_.priority);
  }
  static int Application(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void* data, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", static_cast<CardHolder*>(data)->setup_.application);
  }
  static int DeviceName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                        void* data, sd_bus_error*) {
    const std::string device = "hw:" + std::to_string(static_cast<CardHolder*>(data)->setup_.card);
    return sd_bus_message_append(reply, "s", device.c_str());
  }

  static int NameLost(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& holder = *static_cast<CardHolder*>(data);
    const char* name = nullptr;
    if (sd_bus_message_read(message, "s", &name) >= 0 && name && holder.name_ == name)
      holder.Note("lost the name");
    return 0;
  }

  // Takes the name back once another program has had it and let it go.
  static int OwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& holder = *static_cast<CardHolder*>(data);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    const std::string self = holder.peer_.unique_name();
    if (*new_owner && self != new_owner) holder.handed_over_ = true;
    if (*new_owner || !holder.handed_over_) return 0;
    const std::uint64_t flags = holder.setup_.replaceable ? SD_BUS_NAME_ALLOW_REPLACEMENT : 0;
    if (sd_bus_request_name(sd_bus_message_get_bus(message), holder.name_.c_str(), flags) < 0)
      return 0;
    holder.handed_over_ = false;
    holder.Note("took the name back");
    if (!holder.OpenCard()) holder.Note("found the card busy");
    return 0;
  }
};

namespace {

const sd_bus_vtable kHolderVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RequestRelease", "i", "b", CardHolderCallbacks::RequestRelease, 0),
    SD_BUS_PROPERTY("Priority", "i", CardHolderCallbacks::Priority, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ApplicationName", "s", CardHolderCallbacks::Application, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ApplicationDeviceName", "s", CardHolderCallbacks::DeviceName, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

}  // namespace

CardHolder::CardHolder(HolderSetup setup)
    : setup_(std::move(setup)),
      name_("org.freedesktop.ReserveDevice1.Audio" + std::to_string(setup_.card)),
      path_("/org/freedesktop/ReserveDevice1/Audio" + std::to_string(setup_.card)) {
  started_ = peer_.connected() && peer_.Run([this](sd_bus* bus) {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(bus, &slot, path_.c_str(), "org.freedesktop.ReserveDevice1",
                                 kHolderVtable, this) < 0)
      return false;
    slots_.push_back(slot);
    if (sd_bus_match_signal(bus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameLost", CardHolderCallbacks::NameLost,
                            this) < 0)
      return false;
    slots_.push_back(slot);
    const std::string rule =
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
        "member='NameOwnerChanged',arg0='" +
        name_ + "'";
    if (sd_bus_add_match(bus, &slot, rule.c_str(), CardHolderCallbacks::OwnerChanged, this) < 0)
      return false;
    slots_.push_back(slot);
    const std::uint64_t flags = setup_.replaceable ? SD_BUS_NAME_ALLOW_REPLACEMENT : 0;
    if (sd_bus_request_name(bus, name_.c_str(), flags) < 0) return false;
    return OpenCard();
  });
}

CardHolder::~CardHolder() {
  if (releaser_.joinable()) releaser_.join();
  if (closer_.joinable()) closer_.join();
  peer_.Run([this](sd_bus* bus) {
    for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
    for (sd_bus_message* message : unanswered_) sd_bus_message_unref(message);
    if (bus) sd_bus_release_name(bus, name_.c_str());
    return 0;
  });
  CloseCard();
}

bool CardHolder::OwnsName() {
  return peer_.Run([this](sd_bus* bus) { return NameOwner(bus, name_) == peer_.unique_name(); });
}

bool CardHolder::CardOpen() {
  std::lock_guard lock(mutex_);
  return card_open_;
}

std::vector<std::string> CardHolder::History() {
  std::lock_guard lock(mutex_);
  return history_;
}

bool CardHolder::OpenCard() {
  std::lock_guard lock(mutex_);
  if (card_open_) return true;
  if (!setup_.card_lock.empty()) {
    const int fd = open(setup_.card_lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
      close(fd);
      return false;
    }
    lock_fd_ = fd;
  }
  card_open_ = true;
  return true;
}

void CardHolder::CloseCard() {
  std::lock_guard lock(mutex_);
  if (lock_fd_ >= 0) close(lock_fd_);  // closing drops the lock
  lock_fd_ = -1;
  card_open_ = false;
}

void CardHolder::Note(std::string what) {
  std::lock_guard lock(mutex_);
  history_.push_back(std::move(what));
}

PlainCardUser::PlainCardUser(const std::string& card_lock)
    : fd_(open(card_lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  holds_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

PlainCardUser::~PlainCardUser() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace nf::test
