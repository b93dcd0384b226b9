// file_chooser_portal.cpp — the file chooser of the desktop portal (org.freedesktop.portal
// .FileChooser) over the session bus. The call returns a request object at once; the answer
// comes later as that object's Response signal, whose path the caller can foretell from its own
// bus name and a token, so the signal is listened for before the call is made.
#include <systemd/sd-bus.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/internal/file_chooser_routes.h"
#include "platform/log.h"

namespace nf::platform::internal {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SlotCloser {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct MessageCloser {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Slot = std::unique_ptr<sd_bus_slot, SlotCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageCloser>;

// Where the exchange with the portal stands.
struct Exchange {
  bool replied = false;        // the call has come back
  std::string call_error;      // its error, when it failed
  std::string request_path;    // the request object it named
  bool answered = false;       // the Response signal has come
  std::uint32_t response = 2;  // 0 chosen, 1 cancelled, 2 ended otherwise
  std::vector<std::u16string> paths;
};

std::string Failure(const char* step, int result) {
  return std::string(step) + ": " + std::strerror(-result);
}

int OnReply(sd_bus_message* reply, void* user, sd_bus_error*) {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.replied = true;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    exchange.call_error =
        std::string(error->name ? error->name : "") + ": " + (error->message ? error->message : "");
    return 0;
  }
  const char* path = nullptr;
  if (sd_bus_message_read(reply, "o", &path) >= 0 && path) exchange.request_path = path;
  return 0;
}

// Reads the "uris" of the results a{sv}; every other result is passed over.
void ReadUris(sd_bus_message* results, std::vector<std::u16string>& paths) {
  if (sd_bus_message_enter_container(results, 'a', "{sv}") <= 0) return;
  while (sd_bus_message_enter_container(results, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(results, "s", &key) < 0) return;
    if (key && std::string_view(key) == "uris" &&
        sd_bus_message_enter_container(results, 'v', "as") > 0) {
      if (sd_bus_message_enter_container(results, 'a', "s") > 0) {
        const char* uri = nullptr;
        while (sd_bus_message_read(results, "s", &uri) > 0) {
          std::u16string path = PathFromFileUri(uri ? uri : "");
          if (!path.empty()) paths.push_back(std::move(path));
        }
        sd_bus_message_exit_container(results);
      }
      sd_bus_message_exit_container(results);
    } else if (sd_bus_message_skip(results, "v") < 0) {
      return;
    }
    sd_bus_message_exit_container(results);
  }
  sd_bus_message_exit_container(results);
}

int OnResponse(sd_bus_message* signal, void* user, sd_bus_error*) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (sd_bus_message_read(signal, "u", &exchange.response) < 0) exchange.response = 2;
  if (exchange.response == 0) ReadUris(signal, exchange.paths);
  exchange.answered = true;
  return 0;
}

// The request object the portal will make for `token`: its path holds the caller's unique bus
// name without the ":" and with "_" for ".".
std::string ForetoldRequestPath(sd_bus* bus, const std::string& token) {
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus, &unique) < 0 || !unique || unique[0] != ':') return {};
  std::string sender(unique + 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

int AppendFilter(sd_bus_message* call, const ChooserFilter& filter) {
  int r = sd_bus_message_open_container(call, 'r', "sa(us)");
  if (r >= 0) r = sd_bus_message_append(call, "s", filter.name.c_str());
  if (r >= 0) r = sd_bus_message_open_container(call, 'a', "(us)");
  for (const std::string& pattern : filter.patterns)
    if (r >= 0) r = sd_bus_message_append(call, "(us)", 0u, pattern.c_str());  // 0: a glob
  if (r >= 0) r = sd_bus_message_close_container(call);
  if (r >= 0) r = sd_bus_message_close_container(call);
  return r;
}

int AppendOptions(sd_bus_message* call, const std::string& token,
                  const std::vector<ChooserFilter>& filters) {
  int r = sd_bus_message_open_container(call, 'a', "{sv}");
  if (r >= 0) r = sd_bus_message_append(call, "{sv}", "handle_token", "s", token.c_str());
  if (r >= 0) r = sd_bus_message_append(call, "{sv}", "multiple", "b", 1);
  if (r >= 0) r = sd_bus_message_append(call, "{sv}", "modal", "b", 1);
  if (!filters.empty()) {
    if (r >= 0) r = sd_bus_message_open_container(call, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(call, "s", "filters");
    if (r >= 0) r = sd_bus_message_open_container(call, 'v', "a(sa(us))");
    if (r >= 0) r = sd_bus_message_open_container(call, 'a', "(sa(us))");
    for (const ChooserFilter& filter : filters)
      if (r >= 0) r = AppendFilter(call, filter);
    if (r >= 0) r = sd_bus_message_close_container(call);
    if (r >= 0) r = sd_bus_message_close_container(call);
    if (r >= 0) r = sd_bus_message_close_container(call);
    if (r >= 0) r = sd_bus_message_open_container(call, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(call, "s", "current_filter");
    if (r >= 0) r = sd_bus_message_open_container(call, 'v', "(sa(us))");
    if (r >= 0) r = AppendFilter(call, filters.front());
    if (r >= 0) r = sd_bus_message_close_container(call);
    if (r >= 0) r = sd_bus_message_close_container(call);
  }
  if (r >= 0) r = sd_bus_message_close_container(call);
  return r;
}

// Handles what the bus has brought, keeping the windows painted, until `done` holds or the
// connection fails; false on a failure.
template <typename Done>
bool ServeUntil(sd_bus* bus, Done done, std::string& failure) {
  while (!done()) {
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) {
      failure = Failure("sd_bus_process", processed);
      return false;
    }
    if (processed > 0) continue;
    KeepWindowsPainted();
    const int waited = sd_bus_wait(bus, 30'000);  // microseconds
    if (waited < 0 && waited != -EINTR) {
      failure = Failure("sd_bus_wait", waited);
      return false;
    }
  }
  return true;
}

}  // namespace

RouteAnswer ChooseWithPortal(const std::string& title, const std::vector<ChooserFilter>& filters) {
  sd_bus* opened = nullptr;
  if (sd_bus_open_user(&opened) < 0) return {};  // no session bus: quietly the next route
  Bus bus(opened);

  static std::atomic<unsigned> calls{0};
  const std::string token = "nightfold" + std::to_string(getpid()) + "_" + std::to_string(++calls);
  Exchange exchange;
  std::string failure;

  const std::string foretold = ForetoldRequestPath(bus.get(), token);
  if (foretold.empty()) return {};
  const auto listen = [&](const std::string& path, Slot& slot) {
    sd_bus_slot* made_slot = nullptr;
    const int result =
        sd_bus_match_signal(bus.get(), &made_slot, nullptr, path.c_str(),
                            "org.freedesktop.portal.Request", "Response", OnResponse, &exchange);
    slot.reset(made_slot);
    return result;
  };
  Slot match;
  int r = listen(foretold, match);
  if (r < 0) failure = Failure("sd_bus_match_signal", r);

  sd_bus_message* made = nullptr;
  if (failure.empty() &&
      (r = sd_bus_message_new_method_call(bus.get(), &made, kPortal, kPortalPath,
                                          "org.freedesktop.portal.FileChooser", "OpenFile")) < 0)
    failure = Failure("sd_bus_message_new_method_call", r);
  Message call(made);
  if (failure.empty() && (r = sd_bus_message_append(call.get(), "ss", "", title.c_str())) < 0)
    failure = Failure("append title", r);
  if (failure.empty() && (r = AppendOptions(call.get(), token, filters)) < 0)
    failure = Failure("append options", r);
  sd_bus_slot* call_slot = nullptr;
  if (failure.empty() &&
      (r = sd_bus_call_async(bus.get(), &call_slot, call.get(), OnReply, &exchange, 0)) < 0)
    failure = Failure("sd_bus_call_async", r);
  Slot pending(call_slot);
  if (!failure.empty()) {
    LogFailure("platform", "desktop portal: " + failure);
    return {};
  }
  if (!ServeUntil(
          bus.get(), [&] { return exchange.replied || exchange.answered; }, failure) ||
      !exchange.call_error.empty()) {
    // No portal on the bus, or none with a file chooser: quietly the next route.
    if (!failure.empty()) LogFailure("platform", "desktop portal: " + failure);
    return {};
  }
  // A portal older than the foretold paths names another request object, and answers there.
  Slot other_match;
  if (!exchange.answered && !exchange.request_path.empty() && exchange.request_path != foretold &&
      (r = listen(exchange.request_path, other_match)) < 0)
    failure = Failure("sd_bus_match_signal", r);
  if (!failure.empty() || !ServeUntil(
                              bus.get(), [&] { return exchange.answered; }, failure)) {
    LogFailure("platform", "desktop portal: " + failure);
    return {true, {}};  // the chooser was shown; its answer is lost
  }
  if (exchange.response == 2) LogFailure("platform", "desktop portal: the file chooser failed");
  if (exchange.response != 0) return {true, {}};
  return {true, std::move(exchange.paths)};
}

}  // namespace nf::platform::internal
