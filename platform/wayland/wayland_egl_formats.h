// Pixel formats on Wayland: the EGL configs that can draw desktop OpenGL into
// a window, each with the descriptor the Win32 pixel-format calls hand out.
#ifndef QUELLSPAN_PLATFORM_WAYLAND_WAYLAND_EGL_FORMATS_H
#define QUELLSPAN_PLATFORM_WAYLAND_WAYLAND_EGL_FORMATS_H

#include "platform/wayland/wayland_platform.h"

#include <vector>

struct QsWlPixelFormat {
    EGLConfig config;
    PIXELFORMATDESCRIPTOR descriptor;
    int samples;
    bool slow;
    bool native;  // 8 bits a channel, opaque: the window's own layout
};

// Every window-capable OpenGL config of the display, in EGL's order.
std::vector<QsWlPixelFormat> QsWlLoadPixelFormats(void);
// A desktop OpenGL context for a config, or EGL_NO_CONTEXT.
EGLContext QsWlCreateContext(EGLConfig config);

#endif
