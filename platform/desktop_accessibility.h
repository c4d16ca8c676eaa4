// Screen readers on the Linux desktop, for both of its drivers (X11 and
// Wayland): the core's tree (platform/win32/win32_accessible.h) carried to
// AT-SPI through ATK and atk-bridge, as programs that draw their own widgets
// do. The bridge talks D-Bus from GLib's main context, which the driver
// serves from its own loop: it waits on the context's descriptors beside its
// window system's, and lets it run what is ready whenever it reads events.
//
// Nothing of this starts unless the session has an accessibility bus: a
// program without one starts as before, prints nothing, and every call
// below does nothing.
#ifndef QUELLSPAN_PLATFORM_DESKTOP_ACCESSIBILITY_H
#define QUELLSPAN_PLATFORM_DESKTOP_ACCESSIBILITY_H

#include <poll.h>

#include <string>
#include <vector>

// Starts serving the tree when an accessibility bus is there to take it.
// x11BusAddress is the address an X display announces on its root window
// (AT_SPI_BUS), empty where there is none.
void QsA11yStart(const std::string& programName, const std::string& x11BusAddress);
// Tells the bus the program has gone and lets go of it.
void QsA11yStop(void);

// For a driver's wait: appends the descriptors the bridge waits on to fds
// and gives the wait's limit in ms (-1: none), lowered to when the bridge
// wants to run next.
int QsA11yPrepareWait(std::vector<pollfd>* fds, int timeoutMs);
// After the wait: runs what became ready; fds as the wait left them.
void QsA11yFinishWait(const std::vector<pollfd>& fds);
// Without waiting: brings the tree up to date and runs what is ready.
void QsA11yDispatch(void);

#endif
