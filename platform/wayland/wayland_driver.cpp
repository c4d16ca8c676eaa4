// The Wayland driver's table: the core's entries over the connection,
// xdg-shell toplevels and EGL.
#include "platform/desktop/desktop_accessibility.h"
#include "platform/wayland/wayland_egl_formats.h"
#include "platform/wayland/wayland_platform.h"

#include <wayland-egl.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

// The GL side of a context record (QsGlContext::native).
struct QsWlContext {
    EGLContext egl;
    EGLConfig config;
    // The viewport the context was given rather than set by the program:
    // EGL's, the whole drawable when the context was first made current,
    // then each whole drawable the driver moved it to. Empty until then.
    GLint given[4] = {0, 0, 0, 0};
};

QsWlWindow* QsWlNative(HWND hwnd)
{
    return QsIsWindow(hwnd) ? static_cast<QsWlWindow*>(hwnd->native) : nullptr;
}

// The driver's Open: the compositor WAYLAND_DISPLAY names (libwayland reads it).
static bool WlOpen(const char* programName, std::string* reason)
{
    qsWayland.programName = programName;
    if (QsWlConnect()) {
        QsA11yStart(programName, "");
        return true;
    }
    *reason = "no Wayland compositor answers";
    return false;
}

// The driver's Close.
static void WlClose(void)
{
    QsA11yStop();
    QsWlDisconnect();
}

// The driver's ScreenRect: the first output, in logical pixels.
static QsRect WlScreenRect(void)
{
    int width, height;
    QsWlScreenSize(&width, &height);
    return QsRect{0, 0, width, height};
}

// The window is drawn at a new scale: its drawable has a new device size
// while its client size, all the program knows of, stays. NOTE: the program
// cannot follow this itself. A viewport it never set, the one the context
// was given (WGL's rule: the client area when first made current), keeps
// covering the whole drawable; one the program set itself is its own and
// stays. Then the window is drawn again.
static void FollowScale(QsWlWindow* w)
{
    QsWlContext* c = qsCore.current ? static_cast<QsWlContext*>(qsCore.current->native) : nullptr;
    if (c && w->eglSurface != EGL_NO_SURFACE && eglGetCurrentSurface(EGL_DRAW) == w->eglSurface) {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        if (std::equal(viewport, viewport + 4, c->given)) {
            glViewport(0, 0, w->deviceWidth, w->deviceHeight);
            glGetIntegerv(GL_VIEWPORT, c->given);
        }
    }
    if (w->owner)
        QsInputExpose(w->owner);
}

// The driver's CreateWindow: an xdg toplevel of the client size, not shown
// until the first frame. The compositor draws the frame, outside the
// surface, and places the window.
static bool WlCreateWindow(QsWindow* r)
{
    // A message box is a child of its owner's toplevel.
    QsWlWindow* parent = r->box ? QsWlNative(r->box->owner) : nullptr;
    QsWlWindow* w = QsWlCreateWindow(r, r->title, r->width, r->height, parent);
    if (!w)
        return false;
    // NOTE: on failure the core deletes the record at once, without a
    // DestroyWindow: the Wayland window goes here, so that none is left
    // whose owner is a freed record.
    if (r->pixelFormat > 0 && !QsWlCreateEglSurface(w, qsWayland.configs[static_cast<size_t>(r->pixelFormat) - 1])) {
        QsWlDestroyWindow(w);
        return false;
    }
    w->rescaled = FollowScale;
    r->native = w;
    r->frameLeft = r->frameRight = r->frameTop = r->frameBottom = 0;
    return true;
}

// The driver's ShowWindow. NOTE: a Wayland surface shows once it has a
// buffer; the first configure comes here, the buffer with the first frame.
static void WlShowWindow(QsWindow* r, bool show)
{
    QsWlWindow* w = static_cast<QsWlWindow*>(r->native);
    if (!w)
        return;
    if (show) {
        if (!w->configured)
            QsWlShowWindow(w);
        QsInputShown(r, true);
    } else {
        wl_surface_attach(w->surface, nullptr, 0, 0);
        wl_surface_commit(w->surface);
        w->configured = false;
        QsInputShown(r, false);
    }
}

// The driver's PlaceWindow: a new size, where one was asked. Wayland lets no
// client place its window, so a move only changes the core's record.
static void WlPlaceWindow(QsWindow* r, int flags)
{
    QsWlWindow* w = static_cast<QsWlWindow*>(r->native);
    if (!w || !(flags & kQsPlaceSize) || (r->width == w->width && r->height == w->height))
        return;
    QsWlSetSize(w, r->width, r->height);
}

// The driver's DestroyWindow.
static void WlDestroyWindow(QsWindow* r)
{
    QsWlWindow* w = static_cast<QsWlWindow*>(r->native);
    r->native = nullptr;
    if (w)
        QsWlDestroyWindow(w);
}

// NOTE: while a button is held, the compositor sends every pointer event to
// the surface it went down on: the implicit grab is the capture, and Wayland
// has no other.
static void WlSetCapture(QsWindow*) {}

// The driver's PumpEvents: what the compositor sent, without waiting.
static void WlPumpEvents(void)
{
    QsWlPump(false, 0);
}

// The driver's WaitEvents: blocks on the connection until events come.
static void WlWaitEvents(void)
{
    QsWlPump(true, -1);
}

// The driver's LoadPixelFormats: EGL's window configs for desktop OpenGL.
static void WlLoadPixelFormats(std::vector<QsPixelFormat>* formats)
{
    qsWayland.configs.clear();
    for (const QsWlPixelFormat& f : QsWlLoadPixelFormats()) {
        QsPixelFormat p;
        p.descriptor = f.descriptor;
        p.samples = f.samples;
        p.slow = f.slow;
        p.unusualDepth = !f.native;
        formats->push_back(p);
        qsWayland.configs.push_back(f.config);
    }
}

// The driver's SetPixelFormat: the window's EGL surface, made with the config.
static bool WlSetPixelFormat(QsWindow* r, int format)
{
    QsWlWindow* w = static_cast<QsWlWindow*>(r->native);
    if (!w || format < 1 || static_cast<size_t>(format) > qsWayland.configs.size())
        return false;
    return QsWlCreateEglSurface(w, qsWayland.configs[static_cast<size_t>(format) - 1]);
}

// Wayland's buffers are true colour: no palette is ever realized.
static UINT WlRealizePalette(QsWindow*, const std::vector<PALETTEENTRY>&)
{
    return 0;
}

// The driver's CreateContext: desktop OpenGL for the window's config.
static void* WlCreateContext(QsWindow* r)
{
    if (r->pixelFormat < 1 || static_cast<size_t>(r->pixelFormat) > qsWayland.configs.size())
        return nullptr;
    EGLConfig config = qsWayland.configs[static_cast<size_t>(r->pixelFormat) - 1];
    EGLContext egl = QsWlCreateContext(config);
    if (egl == EGL_NO_CONTEXT)
        return nullptr;
    return new QsWlContext{egl, config};
}

// The driver's MakeCurrent.
static bool WlMakeCurrent(QsWindow* r, void* context)
{
    if (!r || !context)
        return eglMakeCurrent(qsWayland.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
    QsWlWindow* w = static_cast<QsWlWindow*>(r->native);
    if (!w || w->eglSurface == EGL_NO_SURFACE)
        return false;
    QsWlContext* c = static_cast<QsWlContext*>(context);
    const bool first = c->given[2] == 0 && c->given[3] == 0;
    if (eglMakeCurrent(qsWayland.egl, w->eglSurface, w->eglSurface, c->egl) != EGL_TRUE)
        return false;
    if (first)
        glGetIntegerv(GL_VIEWPORT, c->given);
    // EGL never waits for the compositor itself: WlSwapBuffers does.
    eglSwapInterval(qsWayland.egl, 0);
    return true;
}

// The driver's DeleteContext.
static void WlDeleteContext(void* context)
{
    QsWlContext* c = static_cast<QsWlContext*>(context);
    if (eglGetCurrentContext() == c->egl)
        eglMakeCurrent(qsWayland.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(qsWayland.egl, c->egl);
    delete c;
}

// The driver's SwapBuffers: the frame goes to the compositor (and the
// first one shows the window).
static bool WlSwapBuffers(QsWindow* r)
{
    QsWlWindow* w = static_cast<QsWlWindow*>(r->native);
    if (!w || w->eglSurface == EGL_NO_SURFACE)
        return false;
    // NOTE: with EGL's own swap interval of 1, eglSwapBuffers waits inside
    // Mesa for the compositor's frame callback, which never comes while the
    // window is hidden (another workspace, minimised): the program would
    // hang there, deaf to a close request. So EGL's interval stays 0 and the
    // driver waits for the callback itself, dispatching what comes, for at
    // most kFrameWaitMs, and no longer once input is queued.
    if (qsWayland.swapInterval > 0 && w->frameCallback) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameWaitMs);
        const size_t queued = QsQueuedMessageCount();
        while (w->frameCallback && QsQueuedMessageCount() == queued) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            QsWlPump(true, static_cast<int>(left.count()));
        }
    }
    if (qsWayland.swapInterval > 0 && !w->frameCallback)
        QsWlRequestFrame(w);
    // The size of the buffer this frame goes out in, as EGL has it: a new
    // scale goes with the first buffer of its size. (Mesa may keep drawing
    // at the old size for a frame after the window was resized.)
    EGLint width = 0, height = 0;
    eglQuerySurface(qsWayland.egl, w->eglSurface, EGL_WIDTH, &width);
    eglQuerySurface(qsWayland.egl, w->eglSurface, EGL_HEIGHT, &height);
    QsWlScaleForFrame(w, width, height);
    const bool swapped = eglSwapBuffers(qsWayland.egl, w->eglSurface) == EGL_TRUE;
    QsWlFrameSent(w);
    // A frame that went out below the window's scale, its size not being
    // certain, is followed by one at the window's scale, even where nothing
    // else would draw one (a still figure).
    if (w->shownScale != w->bufferScale && w->owner)
        QsInputExpose(w->owner);
    return swapped;
}

// wglSwapIntervalEXT: the number of the compositor's frames each swap waits
// for (0 or, for any larger number, 1), kept by the driver (see WlSwapBuffers).
static BOOL SwapIntervalOverEgl(int interval)
{
    if (!qsCore.current || interval < 0)
        return FALSE;
    qsWayland.swapInterval = interval;
    return TRUE;
}

// The driver's GetProcAddress: of the WGL extensions only the swap interval.
static PROC WlGetProcAddress(const char* name)
{
    if (std::strcmp(name, "wglSwapIntervalEXT") == 0)
        return reinterpret_cast<PROC>(reinterpret_cast<void (*)(void)>(&SwapIntervalOverEgl));
    return nullptr;
}

// The driver's ExitProcess: what was sent reaches the compositor first.
[[noreturn]] static void WlEndProcess(UINT exitCode)
{
    if (qsWayland.display)
        wl_display_flush(qsWayland.display);
    std::exit(static_cast<int>(exitCode));
}

const QsDriver qsWaylandDriver = {
    "wayland",        WlOpen,           WlClose,         WlScreenRect,  WlCreateWindow,
    WlShowWindow,     WlPlaceWindow,    WlDestroyWindow, WlSetCapture,  WlPumpEvents,
    WlWaitEvents,     QsWlBoxScale,     QsWlMeasureText, QsWlPaintBox,  WlLoadPixelFormats,
    WlSetPixelFormat, WlRealizePalette, WlCreateContext, WlMakeCurrent, WlDeleteContext,
    WlSwapBuffers,    WlGetProcAddress, WlEndProcess,
};
