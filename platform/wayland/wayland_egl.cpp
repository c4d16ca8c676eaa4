// EGL on Wayland surfaces: the display, the configs that become pixel formats,
// and one window surface per window, drawn in device pixels.
#include "platform/wayland/wayland_platform.h"
#include "platform/wayland/wayland_egl_formats.h"

#include <wayland-egl.h>

#include <EGL/eglext.h>

bool QsWlInitEgl(void)
{
    QsWaylandState& s = qsWayland;
    if (s.egl != EGL_NO_DISPLAY)
        return true;
    EGLDisplay egl = EGL_NO_DISPLAY;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay)
        egl = getPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, s.display, nullptr);
    if (egl == EGL_NO_DISPLAY)
        egl = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(s.display));
    EGLint major = 0, minor = 0;
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, &major, &minor))
        return false;
    // Desktop OpenGL, as the program's immediate-mode drawing needs.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(egl);
        return false;
    }
    s.egl = egl;
    return true;
}

// Reads one attribute of a config.
static EGLint ConfigAttribute(EGLConfig config, EGLint attribute)
{
    EGLint value = 0;
    eglGetConfigAttrib(qsWayland.egl, config, attribute, &value);
    return value;
}

// Fills the descriptor Windows would give for a config. Wayland's buffers
// are always true colour: no format needs a palette.
static PIXELFORMATDESCRIPTOR DescribeConfig(EGLConfig config)
{
    PIXELFORMATDESCRIPTOR d = {};
    d.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    d.nVersion = 1;
    // NOTE: EGL window surfaces are always double-buffered (the compositor
    // shows the buffer only once it is swapped).
    d.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    d.iPixelType = PFD_TYPE_RGBA;
    d.cRedBits = static_cast<BYTE>(ConfigAttribute(config, EGL_RED_SIZE));
    d.cGreenBits = static_cast<BYTE>(ConfigAttribute(config, EGL_GREEN_SIZE));
    d.cBlueBits = static_cast<BYTE>(ConfigAttribute(config, EGL_BLUE_SIZE));
    d.cAlphaBits = static_cast<BYTE>(ConfigAttribute(config, EGL_ALPHA_SIZE));
    d.cColorBits = static_cast<BYTE>(d.cRedBits + d.cGreenBits + d.cBlueBits);
    // Wayland's XRGB/ARGB layouts: blue in the lowest bits, alpha on top.
    d.cBlueShift = 0;
    d.cGreenShift = d.cBlueBits;
    d.cRedShift = static_cast<BYTE>(d.cBlueBits + d.cGreenBits);
    d.cAlphaShift = d.cAlphaBits ? d.cColorBits : 0;
    d.cDepthBits = static_cast<BYTE>(ConfigAttribute(config, EGL_DEPTH_SIZE));
    d.cStencilBits = static_cast<BYTE>(ConfigAttribute(config, EGL_STENCIL_SIZE));
    d.iLayerType = PFD_MAIN_PLANE;
    return d;
}

std::vector<QsWlPixelFormat> QsWlLoadPixelFormats(void)
{
    std::vector<QsWlPixelFormat> formats;
    if (!QsWlInitEgl())
        return formats;
    EGLDisplay egl = qsWayland.egl;
    EGLint count = 0;
    if (!eglGetConfigs(egl, nullptr, 0, &count) || count <= 0)
        return formats;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    eglGetConfigs(egl, configs.data(), count, &count);
    for (EGLint i = 0; i < count; ++i) {
        EGLConfig config = configs[static_cast<size_t>(i)];
        if (!(ConfigAttribute(config, EGL_SURFACE_TYPE) & EGL_WINDOW_BIT))
            continue;
        if (!(ConfigAttribute(config, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT))
            continue;
        if (ConfigAttribute(config, EGL_COLOR_BUFFER_TYPE) != EGL_RGB_BUFFER)
            continue;
        QsWlPixelFormat f;
        f.config = config;
        f.descriptor = DescribeConfig(config);
        f.samples = ConfigAttribute(config, EGL_SAMPLES);
        f.slow = ConfigAttribute(config, EGL_CONFIG_CAVEAT) == EGL_SLOW_CONFIG;
        // What X calls the screen's default depth: 8 bits a channel and no
        // alpha, which the compositor would otherwise blend the window with.
        const PIXELFORMATDESCRIPTOR& d = f.descriptor;
        f.native = d.cRedBits == 8 && d.cGreenBits == 8 && d.cBlueBits == 8 && d.cAlphaBits == 0;
        formats.push_back(f);
    }
    return formats;
}

bool QsWlCreateEglSurface(QsWlWindow* w, EGLConfig config)
{
    if (!QsWlInitEgl())
        return false;
    QsWlDestroyEglSurface(w);
    w->eglWindow = wl_egl_window_create(w->surface, w->deviceWidth, w->deviceHeight);
    QsWlFrameSent(w);
    if (!w->eglWindow)
        return false;
    w->eglSurface =
        eglCreateWindowSurface(qsWayland.egl, config, reinterpret_cast<EGLNativeWindowType>(w->eglWindow), nullptr);
    if (w->eglSurface == EGL_NO_SURFACE) {
        wl_egl_window_destroy(w->eglWindow);
        w->eglWindow = nullptr;
        return false;
    }
    return true;
}

void QsWlDestroyEglSurface(QsWlWindow* w)
{
    if (w->eglSurface != EGL_NO_SURFACE) {
        if (eglGetCurrentSurface(EGL_DRAW) == w->eglSurface)
            eglMakeCurrent(qsWayland.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(qsWayland.egl, w->eglSurface);
        w->eglSurface = EGL_NO_SURFACE;
    }
    if (w->eglWindow) {
        wl_egl_window_destroy(w->eglWindow);
        w->eglWindow = nullptr;
    }
}

EGLContext QsWlCreateContext(EGLConfig config)
{
    if (!QsWlInitEgl())
        return EGL_NO_CONTEXT;
    eglBindAPI(EGL_OPENGL_API);
    return eglCreateContext(qsWayland.egl, config, EGL_NO_CONTEXT, nullptr);
}
