// The drivers the desktop program holds, in the order main() tries them.
#include "platform/x11/x11_platform.h"

const QsDriver* const qsDrivers[] = {&qsX11Driver};
const int qsDriverCount = sizeof qsDrivers / sizeof qsDrivers[0];
