// A small program over the platform layer, so that tests can watch a whole
// process: its main(), its exit code and its end when the server goes away.
//   exit N  - returns N from WinMain
//   wait    - shows a window, says "ready" and waits in GetMessageA
//   choose  - prints what ChoosePixelFormat gives for the program's request
//   desktop - shows a window placed and sized as the viewer's ("Probe
//             desktop"), with a current GL context made inside WM_CREATE as
//             the viewer makes it, prints the screen metrics and the GL
//             viewport, and waits in GetMessageA
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Whether WM_CREATE makes a GL context, as the viewer does.
static bool withGl = false;

// The viewer's pixel format and context, made current on the window.
static void MakeGlContext(HWND hwnd)
{
    PIXELFORMATDESCRIPTOR want = {};
    want.nSize = sizeof want;
    want.nVersion = 1;
    want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    want.cColorBits = 8;
    want.cDepthBits = 16;
    HDC hdc = GetDC(hwnd);
    SetPixelFormat(hdc, ChoosePixelFormat(hdc, &want), &want);
    wglMakeCurrent(hdc, wglCreateContext(hdc));
}

static LRESULT CALLBACK ProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE && withGl) {
        MakeGlContext(hwnd);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Registers the probe's class and makes its window at (50, 50).
static HWND MakeWindow(HINSTANCE instance, LPCSTR title, int width, int height)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "Probe";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "Probe", title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 50, 50, width,
                           height, nullptr, nullptr, instance, nullptr);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int cmdShow)
{
    if (std::strncmp(cmdLine, "exit ", 5) == 0)
        return std::atoi(cmdLine + 5);

    HWND hwnd = nullptr;
    if (std::strcmp(cmdLine, "desktop") == 0) {
        // The viewer's window: square, 90 % of the screen height, at (50, 50).
        int width = GetSystemMetrics(SM_CXSCREEN);
        int height = GetSystemMetrics(SM_CYSCREEN);
        int side = static_cast<int>(height * 0.9);
        withGl = true;
        hwnd = MakeWindow(instance, "Probe desktop", side, side);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        std::printf("%d %d %d %d\n", width, height, viewport[2], viewport[3]);
        cmdLine = const_cast<LPSTR>("wait");
    } else {
        hwnd = MakeWindow(instance, "Probe window", 200, 150);
    }
    if (std::strcmp(cmdLine, "choose") == 0) {
        PIXELFORMATDESCRIPTOR want = {};
        want.nSize = sizeof want;
        want.nVersion = 1;
        want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        want.cColorBits = 8;
        want.cDepthBits = 16;
        std::printf("%d\n", ChoosePixelFormat(GetDC(hwnd), &want));
        return 0;
    }
    if (std::strcmp(cmdLine, "wait") == 0) {
        ShowWindow(hwnd, cmdShow);
        UpdateWindow(hwnd);
        std::printf("ready\n");
        std::fflush(stdout);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) == TRUE) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return static_cast<int>(msg.wParam);
    }
    return 2;
}
