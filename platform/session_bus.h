// session_bus.h — the desktop's session bus (D-Bus), over which Nightfold asks a sound server for
// a card (card_reservation.h) and answers the media keys (media_player.h).
//
// There may be none: $DBUS_SESSION_BUS_ADDRESS empty or "disabled:…", no address and no
// $XDG_RUNTIME_DIR/bus, or a bus that does not answer within BusAnswerMs. Then every bus call
// of the platform is a quiet no-op that reports "no bus", and the program behaves as it would
// without a desktop. A bus that goes away later is logged once and treated the same from then on.
//
// Bus traffic is handled on the main thread only, and inside the event wait: WaitEvent handles
// what is waiting whenever it is called, and while it blocks a small watcher thread polls the
// bus connection and wakes it through SDL's event queue (the thread only watches; sd-bus is
// never called off the main thread). So requests from the desktop are served while the program
// idles in WaitEvent(-1), without a periodic wake-up. What a request asks of the program
// reaches it as an ordinary event (EventKind::MediaCommand), taken like a key.
#pragma once

namespace nf::platform {

// The longest wait for the bus daemon to answer the connection's greeting or a name request.
inline constexpr int BusAnswerMs = 2000;

// True when the session bus is connected; the first call tries to connect.
bool SessionBusAvailable();
// Handles every bus message that is waiting, without blocking. WaitEvent calls it; a program
// that holds the main thread for long (a play starting) needs nothing more, since requests wait
// in the connection meanwhile.
void ProcessBusEvents();
// Gives back every reserved card and the media-player name and closes the connection.
// EndPlatform calls it; afterwards the next bus call connects again.
void EndSessionBus();

}  // namespace nf::platform
