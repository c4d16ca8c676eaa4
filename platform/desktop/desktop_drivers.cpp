// The drivers the desktop program holds, in the order main() tries them. A
// build with the Wayland driver tries it first: a compositor that answers is
// the session's own window system (an X server beside it is its Xwayland).
#include "platform/x11/x11_platform.h"
#ifdef QS_WITH_WAYLAND
#include "platform/wayland/wayland_platform.h"
#endif

#ifdef QS_WITH_WAYLAND
const QsDriver* const qsDrivers[] = {&qsWaylandDriver, &qsX11Driver};
#else
const QsDriver* const qsDrivers[] = {&qsX11Driver};
#endif
const int qsDriverCount = sizeof qsDrivers / sizeof qsDrivers[0];
