// Whether the session has an accessibility bus, and the libraries that talk
// to it (libdbus and atk-bridge), loaded only once a bus is in sight. Every
// call made to a bus here has a short deadline: a bus that accepts and never
// answers costs the start at most that.
#ifndef QUELLSPAN_PLATFORM_DESKTOP_ACCESSIBLE_BUS_H
#define QUELLSPAN_PLATFORM_DESKTOP_ACCESSIBLE_BUS_H

#include <string>

// True when an accessibility bus answers: named in the environment, on the X
// display (x11BusAddress, the root window's AT_SPI_BUS, empty for none), or
// held by its launcher on the session bus. Its address is then in
// AT_SPI_BUS_ADDRESS, where the bridge takes it without asking anyone.
// Nothing here starts a bus (D-Bus's autolaunch included).
bool QsFindAccessibilityBus(const std::string& x11BusAddress);
// Starts the bridge on the bus found; false when it fails.
bool QsStartBridge(void);

#endif
