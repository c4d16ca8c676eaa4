// A small client of the Wayland driver for its tests: opens one window the
// way the viewer does (90 % of the output's logical height), draws a picture
// whose finest detail is one device pixel, and prints every message the
// driver makes, one per line, until Esc.
#include "platform/wayland/wayland_egl_formats.h"
#include "platform/wayland/wayland_platform.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

static bool gQuit = false;

// Prints a message the driver made; Esc ends the probe.
static void PrintMessage(void*, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        std::printf("key %s vk=%lu char=%ld alt=%d\n",
                    message == WM_KEYDOWN      ? "down"
                    : message == WM_KEYUP      ? "up"
                    : message == WM_SYSKEYDOWN ? "sysdown"
                                               : "sysup",
                    static_cast<unsigned long>(wParam), static_cast<long>((lParam >> kWlKeyCharShift) & 0xFF),
                    (lParam & kWlKeyContextCode) ? 1 : 0);
        if (message == WM_KEYDOWN && wParam == VK_ESCAPE)
            gQuit = true;
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        std::printf("mouse %s x=%d y=%d buttons=%lu\n",
                    message == WM_MOUSEMOVE     ? "move"
                    : message == WM_LBUTTONDOWN ? "down"
                                                : "up",
                    static_cast<int>(static_cast<short>(LOWORD(lParam))),
                    static_cast<int>(static_cast<short>(HIWORD(lParam))), static_cast<unsigned long>(wParam));
        break;
    case WM_CLOSE: std::printf("close\n"); break;
    case WM_PAINT: std::printf("paint\n"); break;
    default: break;
    }
    std::fflush(stdout);
}

// Draws the background (26,13,13) and, on the right half, columns one device
// pixel wide in (255,255,255), every second column.
static void Draw(const QsWlWindow* w)
{
    glViewport(0, 0, w->deviceWidth, w->deviceHeight);
    glClearColor(0.1f, 0.05f, 0.05f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w->deviceWidth, 0, w->deviceHeight, -1, 1);
    glColor3f(1, 1, 1);
    glBegin(GL_LINES);
    for (int x = w->deviceWidth / 2; x < w->deviceWidth; x += 2) {
        glVertex2f(x + 0.5f, 0);
        glVertex2f(x + 0.5f, static_cast<float>(w->deviceHeight));
    }
    glEnd();
}

int main()
{
    if (!QsWlConnect()) {
        std::printf("no compositor\n");
        return 1;
    }
    qsWayland.sink = PrintMessage;
    int screenWidth, screenHeight;
    QsWlScreenSize(&screenWidth, &screenHeight);
    std::printf("screen %d %d\n", screenWidth, screenHeight);
    int side = screenHeight * 9 / 10;
    QsWlWindow* w = QsWlCreateWindow(nullptr, "Wayland probe", side, side, nullptr);

    const QsWlPixelFormat* chosen = nullptr;
    std::vector<QsWlPixelFormat> formats = QsWlLoadPixelFormats();
    for (const QsWlPixelFormat& f : formats)
        if (f.native && !f.slow && f.samples == 0 && f.descriptor.cDepthBits >= 16) {
            chosen = &f;
            break;
        }
    if (!chosen) {
        std::printf("no pixel format among %zu\n", formats.size());
        return 1;
    }
    EGLContext context = QsWlCreateContext(chosen->config);
    if (!QsWlShowWindow(w) || !QsWlCreateEglSurface(w, chosen->config) || context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(qsWayland.egl, w->eglSurface, w->eglSurface, context)) {
        std::printf("no GL\n");
        return 1;
    }
    std::printf("gl %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    int drawnWidth = 0, drawnScale = 0;
    while (!gQuit) {
        if (w->deviceWidth != drawnWidth || w->bufferScale != drawnScale) {
            drawnWidth = w->deviceWidth;
            drawnScale = w->bufferScale;
            std::printf("window %d %d device %d %d scale %d\n", w->width, w->height, w->deviceWidth, w->deviceHeight,
                        w->bufferScale);
            std::fflush(stdout);
            Draw(w);
            eglSwapBuffers(qsWayland.egl, w->eglSurface);
        }
        if (!QsWlPump(true, 100)) {
            std::printf("connection lost\n");
            return 1;
        }
    }
    eglMakeCurrent(qsWayland.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(qsWayland.egl, context);
    QsWlDisconnect();
    std::printf("bye\n");
    return 0;
}
