// Gives app/, render/ and figure/ the Win32 and OpenGL 1.1 names.
//
// On Windows these are the system's own headers. Elsewhere the program runs
// over our own small Win32 subset, implemented on Xlib and GLX, with the
// system's OpenGL (Mesa) behind <GL/gl.h>.
#ifndef QUELLSPAN_PLATFORM_PLATFORM_H
#define QUELLSPAN_PLATFORM_PLATFORM_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <GL/gl.h>
#else
#include "platform/x11/win32_subset.h"
#include <GL/gl.h>
#endif

#endif
