// The drivers the desktop program holds, in the order main() tries them: a
// Wayland compositor that answers is the session's own window system (an X
// server beside it is its Xwayland); X11 otherwise.
#include "platform/wayland/wayland_platform.h"
#include "platform/x11/x11_platform.h"

const QsDriver* const qsDrivers[] = {&qsWaylandDriver, &qsX11Driver};
const int qsDriverCount = sizeof qsDrivers / sizeof qsDrivers[0];
