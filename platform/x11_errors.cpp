// x11_errors.cpp — the X error of a wake-up that comes too late.
//
// SDL wakes a thread waiting for events by sending a message to one of the program's windows
// over a second X connection of its own. When another thread queues an event (a timer, the
// session bus) just as the waiting thread closes that window, the server can take the close
// first; the message then meets a window that is gone, and Xlib's default handler ends the
// program for it. The wake-up is not needed any more (the waiting thread is awake), so that
// error is passed over.
#include "platform/internal/x11_errors.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace nf::platform::toolkit {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

// Written once at start; read on whichever thread Xlib meets an error.
std::atomic<ErrorHandler> previous_handler{nullptr};

int OnXError(Display* display, XErrorEvent* error) {
  // Not logged: nothing failed, the message simply had no one left to wake.
  if (error->request_code == X_SendEvent && error->error_code == BadWindow) return 0;
  const ErrorHandler previous = previous_handler.load(std::memory_order_acquire);
  return previous ? previous(display, error) : 0;
}

}  // namespace

void PassStrayWakeErrors() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  // SDL has loaded Xlib itself; the program does not link it.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;
  using SetHandler = ErrorHandler (*)(ErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetErrorHandler"))) {
    const ErrorHandler previous = set(OnXError);
    if (previous != OnXError) previous_handler.store(previous, std::memory_order_release);
  }
  dlclose(xlib);  // only the reference RTLD_NOLOAD took
}

}  // namespace nf::platform::toolkit
