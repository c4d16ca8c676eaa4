// Gives app/, render/ and figure/ the Win32 and OpenGL 1.1 names.
//
// On Windows these are the system's own headers. Elsewhere the program runs
// over our own small Win32 subset (platform/win32), whose rules are written
// once there over a driver for the window system: the page in web browsers,
// with our own GL 1.1 subset over WebGL, and Xlib with GLX on the desktop,
// with the system's OpenGL (Mesa) behind <GL/gl.h>.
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
#elif defined(__EMSCRIPTEN__)
#include "platform/win32/win32_subset.h"
#include "platform/web/gl_subset.h"
#else
#include "platform/win32/win32_subset.h"
#include <GL/gl.h>
#endif

#endif
