// A small Win32 program on the core and the Wayland driver alone, for the
// driver's tests: opens one window as the viewer does (90 % of the screen's
// height), draws a picture whose finest detail is one device pixel, and
// prints the messages its window procedure gets, one per line, until Esc.
//
// Options: --side N makes the window N x N logical pixels; --spin draws
// frame after frame, as the viewer does while its figure turns, instead of
// only when asked to paint; --no-viewport never sets a viewport, as the
// viewer never does, and fills the window by drawing instead of clearing.
#include "platform/wayland/wayland_platform.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// What the command line asked for.
static struct {
    int side = 0;  // 0: 90 % of the screen's height
    bool spin = false;
    bool setViewport = true;
} options;

// Prints a key or mouse message in the probe's line format.
static void PrintMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const char* name = nullptr;
    switch (message) {
    case WM_KEYDOWN: name = "key down"; break;
    case WM_KEYUP: name = "key up"; break;
    case WM_SYSKEYDOWN: name = "key sysdown"; break;
    case WM_SYSKEYUP: name = "key sysup"; break;
    case WM_CHAR: name = "char"; break;
    case WM_SYSCHAR: name = "syschar"; break;
    case WM_MOUSEMOVE: name = "mouse move"; break;
    case WM_LBUTTONDOWN: name = "mouse down"; break;
    case WM_LBUTTONUP: name = "mouse up"; break;
    default: return;
    }
    if (message >= WM_MOUSEMOVE)
        std::printf("%s x=%d y=%d buttons=%lu\n", name, static_cast<short>(LOWORD(lParam)),
                    static_cast<short>(HIWORD(lParam)), static_cast<unsigned long>(wParam));
    else
        std::printf("%s %lu alt=%d\n", name, static_cast<unsigned long>(wParam), (lParam & kKeyContextCode) ? 1 : 0);
    std::fflush(stdout);
}

// Prints the window's sizes and scale when they are new (every paint, when
// asked to paint).
static void PrintWindow(const QsWlWindow* w, bool always)
{
    static int lastWidth = -1;
    static double lastScale = -1;
    const double scale = QsWlWindowScale(w);
    if (!always && w->deviceWidth == lastWidth && scale == lastScale)
        return;
    lastWidth = w->deviceWidth;
    lastScale = scale;
    std::printf("window %d %d device %d %d scale %g\n", w->width, w->height, w->deviceWidth, w->deviceHeight, scale);
    std::fflush(stdout);
}

// Draws the background (26,13,13) and, on the right half, white columns one
// device pixel wide, every second column. Without a viewport of its own the
// background is a square over the whole viewport, on blue where it misses.
static void Draw(const QsWlWindow* w)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (options.setViewport) {
        glViewport(0, 0, w->deviceWidth, w->deviceHeight);
        glClearColor(0.1f, 0.05f, 0.05f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3ub(26, 13, 13);
        glRectf(-1, -1, 1, 1);
    }
    glOrtho(0, w->deviceWidth, 0, w->deviceHeight, -1, 1);
    glColor3f(1, 1, 1);
    glBegin(GL_LINES);
    for (int x = w->deviceWidth / 2; x < w->deviceWidth; x += 2) {
        glVertex2f(x + 0.5f, 0);
        glVertex2f(x + 0.5f, static_cast<float>(w->deviceHeight));
    }
    glEnd();
}

// The probe's window procedure.
static LRESULT CALLBACK ProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    PrintMessage(message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        const QsWlWindow* w = QsWlNative(hwnd);
        PrintWindow(w, true);
        Draw(w);
        SwapBuffers(dc);
        EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_CHAR:
        if (wParam == 27)
            DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = instance;
    wc.lpszClassName = "WaylandProbe";
    RegisterClassA(&wc);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    std::printf("screen %d %d\n", GetSystemMetrics(SM_CXSCREEN), screenHeight);
    int side = options.side > 0 ? options.side : screenHeight * 9 / 10;
    HWND hwnd = CreateWindowExA(0, "WaylandProbe", "Wayland probe \xB7", WS_OVERLAPPEDWINDOW, 50, 50, side, side,
                                nullptr, nullptr, instance, nullptr);
    HDC dc = GetDC(hwnd);
    PIXELFORMATDESCRIPTOR want = {};
    want.nSize = sizeof want;
    want.nVersion = 1;
    want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    want.iPixelType = PFD_TYPE_RGBA;
    want.cColorBits = 24;
    want.cDepthBits = 16;
    int format = ChoosePixelFormat(dc, &want);
    HGLRC gl = nullptr;
    if (!format || !SetPixelFormat(dc, format, &want) || !(gl = wglCreateContext(dc)) || !wglMakeCurrent(dc, gl)) {
        std::printf("no GL\n");
        return 1;
    }
    std::printf("gl %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    UpdateWindow(hwnd);
    MSG msg;
    if (options.spin) {
        for (;;) {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT)
                    break;
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            if (msg.message == WM_QUIT)
                break;
            const QsWlWindow* w = QsWlNative(hwnd);
            PrintWindow(w, false);
            Draw(w);
            SwapBuffers(dc);
        }
    } else {
        while (GetMessageA(&msg, nullptr, 0, 0) == 1) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    std::printf("bye\n");
    return static_cast<int>(msg.wParam);
}

// The probe's own entry: the Wayland driver or nothing.
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--side") && i + 1 < argc)
            options.side = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--spin"))
            options.spin = true;
        else if (!std::strcmp(argv[i], "--no-viewport"))
            options.setViewport = false;
    }
    std::string reason;
    if (!qsWaylandDriver.Open("wayland_probe", &reason)) {
        std::printf("%s\n", reason.c_str());
        return 1;
    }
    QsStartCore(&qsWaylandDriver);
    int result = WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
    QsStopCore();
    qsWaylandDriver.Close();
    return result;
}
