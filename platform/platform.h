// Gives app/, render/ and figure/ the Win32 and OpenGL 1.1 names.
//
// On Windows these are the system's own headers. In web browsers the program
// runs over the same small Win32 subset implemented on the page (platform/web),
// with our own GL 1.1 subset over WebGL. Elsewhere it runs over that subset
// implemented on Xlib and GLX, with the system's OpenGL (Mesa) behind <GL/gl.h>.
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
// One contract for both of our Win32 layers: the declarations live with the
// X11 layer, which came first.
#include "platform/x11/win32_subset.h"
#include "platform/web/gl_subset.h"
#else
#include "platform/x11/win32_subset.h"
#include <GL/gl.h>
#endif

#endif
