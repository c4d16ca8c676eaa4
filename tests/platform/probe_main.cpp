// A small program over the platform layer, so that tests can watch a whole
// process: its main(), its exit code and its end when the server goes away.
//   exit N  - returns N from WinMain
//   wait    - shows a window, says "ready" and waits in GetMessageA
//   choose  - prints what ChoosePixelFormat gives for the program's request
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static LRESULT CALLBACK ProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Registers the probe's class and makes its window.
static HWND MakeWindow(HINSTANCE instance)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "Probe";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "Probe", "Probe window", WS_OVERLAPPEDWINDOW, 50, 50, 200, 150, nullptr, nullptr,
                           instance, nullptr);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int cmdShow)
{
    if (std::strncmp(cmdLine, "exit ", 5) == 0)
        return std::atoi(cmdLine + 5);

    HWND hwnd = MakeWindow(instance);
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
