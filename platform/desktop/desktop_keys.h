// Keys on the Linux desktop, for both of its drivers (X11 and Wayland): the
// virtual key Windows gives a key symbol (X11's key symbols and
// xkbcommon's are the same numbers), and the scan code Windows reports for
// a kernel key number (a PC keyboard's set 1, which the kernel's numbers
// follow for the main block).
#ifndef QUELLSPAN_PLATFORM_DESKTOP_DESKTOP_KEYS_H
#define QUELLSPAN_PLATFORM_DESKTOP_DESKTOP_KEYS_H

#include "platform/win32/win32_driver.h"

#include <cstdint>

// The virtual key of a key symbol (the key's first level), 0 for none.
WPARAM QsVirtualKeyOfSymbol(uint32_t sym);
// True for the keys that are Alt itself (not AltGr).
bool QsIsAltSymbol(uint32_t sym);
// The set-1 scan code of a kernel (evdev) key number, with kQsScanExtended
// for the keys whose codes come after 0xE0; 0 for a key set 1 does not have.
unsigned QsScanCodeOfKernelKey(uint32_t key);

#endif
