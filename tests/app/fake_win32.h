// A recording stand-in for the window system and the scene, so the shell's
// start-up sequence, message loop and dispatch can be checked call by call.
#ifndef QUELLSPAN_TESTS_APP_FAKE_WIN32_H
#define QUELLSPAN_TESTS_APP_FAKE_WIN32_H

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

struct ProcessExit {
    unsigned code;
};

struct FakeWin32 {
    std::vector<std::string> calls;  // one line per call, in order
    std::deque<MSG> queue;           // messages waiting for the thread
    WNDPROC wndProc = nullptr;       // from RegisterClassA
    WNDCLASSA wndClass = {};
    HWND window = nullptr;  // the one window
    int screenHeight = 1080;
    int chooseResult = 3;                  // ChoosePixelFormat
    BOOL setResult = TRUE;                 // SetPixelFormat
    PIXELFORMATDESCRIPTOR described = {};  // what DescribePixelFormat reports
    bool contextFails = false;             // wglCreateContext returns none
    bool makeCurrentFails = false;         // wglMakeCurrent with a context returns FALSE
    bool windowFails = false;              // CreateWindowExA returns none without WM_CREATE
    bool swapControl = true;               // the driver offers wglSwapIntervalEXT
    std::vector<PALETTEENTRY> lastPalette;
    std::string lastBoxText, lastBoxCaption;
    UINT lastBoxType = 0;
    HWND lastBoxOwner = nullptr;
    int frames = 0;
    std::function<void(int)> onFrame;  // runs inside DrawFrame with the frame number
    std::function<void(int)> onBlock;  // runs when GetMessageA would block; may post input
    int blocks = 0;
};

extern FakeWin32 fake;

void ResetFake();
void Post(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
bool Called(const std::string& prefix);
int CountCalls(const std::string& prefix);

#endif
