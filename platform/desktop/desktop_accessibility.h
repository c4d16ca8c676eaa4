// Screen readers on the Linux desktop, for both of its drivers (X11 and
// Wayland): the core's tree (platform/win32/win32_accessible.h) carried to
// AT-SPI through ATK and atk-bridge, as programs that draw their own widgets
// do. The bridge talks D-Bus from GLib's main context, which the drivers
// serve in one shape: each of their waits, blocking or not, is a
// QsDesktopPoll over their own descriptors, which adds the context's,
// lowers the wait's limit to the context's, and then runs what is ready.
//
// Nothing of this starts unless the session has an accessibility bus: a
// program without one starts as before, prints nothing, and the poll is a
// plain poll.
#ifndef QUELLSPAN_PLATFORM_DESKTOP_DESKTOP_ACCESSIBILITY_H
#define QUELLSPAN_PLATFORM_DESKTOP_DESKTOP_ACCESSIBILITY_H

#include <poll.h>

#include <functional>
#include <string>
#include <vector>

// Starts serving the tree when an accessibility bus is there to take it.
// x11BusAddress is the address an X display announces on its root window
// (AT_SPI_BUS), empty where there is none.
void QsA11yStart(const std::string& programName, const std::string& x11BusAddress);
// Lets go of the tree as the program ends.
void QsA11yStop(void);

// A driver's wait: brings the screen reader's tree up to date, polls the
// driver's descriptors (fds) and the bridge's for at most timeoutMs (0: not
// at all, -1: no limit), hands poll's result and the driver's descriptors
// to takeEvents (interrupted polls are repeated; null: nothing to take),
// and then runs what the bridge has ready.
void QsDesktopPoll(std::vector<pollfd>* fds, int timeoutMs,
                   const std::function<void(int ready, const std::vector<pollfd>& fds)>& takeEvents);

#endif
