// The scripted driver: see null_driver.h.
#include "tests/core/null_driver.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

NullScript nullScript;

// Each window's and context's native side: a number, for the log.
static int nextNative = 1;
static int nextBoxNative = kNullBoxNative;

void NullLog(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    nullScript.calls.emplace_back(line);
    if (nullScript.echo)
        nullScript.echo(line);
}

int NullCountCalls(const std::string& prefix)
{
    int n = 0;
    for (const std::string& c : nullScript.calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            ++n;
    return n;
}

bool NullCalled(const std::string& prefix)
{
    return NullCountCalls(prefix) > 0;
}

QsPixelFormat NullFormat(DWORD flags, int colorBits, int depthBits, int stencilBits, int alphaBits)
{
    QsPixelFormat f = {};
    f.descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    f.descriptor.nVersion = 1;
    f.descriptor.dwFlags = flags;
    f.descriptor.iPixelType = PFD_TYPE_RGBA;
    f.descriptor.cColorBits = static_cast<BYTE>(colorBits);
    f.descriptor.cDepthBits = static_cast<BYTE>(depthBits);
    f.descriptor.cStencilBits = static_cast<BYTE>(stencilBits);
    f.descriptor.cAlphaBits = static_cast<BYTE>(alphaBits);
    f.descriptor.iLayerType = PFD_MAIN_PLANE;
    return f;
}

// The number the log knows a native window or context by.
static long NativeNumber(const void* native)
{
    return static_cast<long>(reinterpret_cast<intptr_t>(native));
}

// The driver's Open: there is nothing to reach.
static bool NullOpen(const char*, std::string*)
{
    NullLog("Open");
    return true;
}

// The driver's Close.
static void NullClose(void)
{
    NullLog("Close");
}

// The driver's ScreenRect: the script's screen.
static QsRect NullScreenRect(void)
{
    NullLog("ScreenRect");
    return nullScript.screen;
}

// The driver's CreateWindow: a number stands for the native window.
static bool NullCreateWindow(QsWindow* w)
{
    NullLog("CreateWindow %s %d,%d %dx%d", w->title.c_str(), w->x, w->y, w->width, w->height);
    if (w->box ? nullScript.refuseBoxes : nullScript.refuseWindows)
        return false;
    w->frameLeft = nullScript.frameLeft;
    w->frameRight = nullScript.frameRight;
    w->frameTop = nullScript.frameTop;
    w->frameBottom = nullScript.frameBottom;
    if (w->box)
        w->native = reinterpret_cast<void*>(static_cast<intptr_t>(nextBoxNative++));
    else
        w->native = reinterpret_cast<void*>(static_cast<intptr_t>(nextNative++));
    return true;
}

static void NullBoxShown(QsWindow* w);

// The driver's ShowWindow.
static void NullShowWindow(QsWindow* w, bool show)
{
    NullLog("ShowWindow %ld %s", NativeNumber(w->native), show ? "show" : "hide");
    if (show && w->box)
        NullBoxShown(w);
}

// The driver's PlaceWindow, with what it was told to change.
static void NullPlaceWindow(QsWindow* w, int flags)
{
    NullLog("PlaceWindow %ld %d,%d %dx%d%s%s%s%s", NativeNumber(w->native), w->x, w->y, w->width, w->height,
            (flags & kQsPlaceMove) ? " move" : "", (flags & kQsPlaceSize) ? " size" : "",
            (flags & kQsPlaceRaise) ? " raise" : "", (flags & kQsPlaceActivate) ? " activate" : "");
}

// The driver's DestroyWindow.
static void NullDestroyWindow(QsWindow* w)
{
    NullLog("DestroyWindow %ld", NativeNumber(w->native));
}

// The driver's SetCapture.
static void NullSetCapture(QsWindow* w)
{
    if (w)
        NullLog("SetCapture %ld", NativeNumber(w->native));
    else
        NullLog("SetCapture none");
}

// The driver's PumpEvents: the events the script has waiting, each once.
static void NullPumpEvents(void)
{
    while (!nullScript.events.empty()) {
        std::function<void()> event = nullScript.events.front();
        nullScript.events.pop_front();
        event();
    }
}

// The driver's WaitEvents: the script's wait step, which must bring something.
static void NullWaitEvents(void)
{
    ++nullScript.waits;
    NullLog("WaitEvents");
    if (nullScript.onWait)
        nullScript.onWait(nullScript.waits);
    if (nullScript.events.empty())
        throw NullDriverStuck();
}

// The driver's BoxScale: the script's.
static double NullBoxScale(void)
{
    return nullScript.boxScale;
}

// The driver's MeasureText: a font whose characters are all alike.
static QsTextExtent NullMeasureText(const std::string& line, double scale)
{
    return QsTextExtent{static_cast<int>(std::lround(kNullCharWidth * scale * static_cast<double>(line.size()))),
                        static_cast<int>(std::lround(kNullAscent * scale)),
                        static_cast<int>(std::lround(kNullDescent * scale))};
}

// The driver's PaintBox: keeps the picture.
static void NullPaintBox(QsWindow* w, double, const std::vector<QsBoxItem>& items)
{
    NullLog("PaintBox %ld %zu items", NativeNumber(w->native), items.size());
    nullScript.lastBoxPaint = items;
}

// Queues a key going down and up on a window, as the user would type it.
static void QueueKeyTap(HWND hwnd, WPARAM vk, unsigned scanCode, unsigned char character)
{
    nullScript.events.push_back([hwnd, vk, scanCode, character] {
        QsInputKey(hwnd, true, false, vk, scanCode, 0, character, 0, POINT{0, 0});
        QsInputKey(hwnd, false, false, vk, scanCode, 0, 0, 0, POINT{0, 0});
    });
}

// A message box came up: what it shows is kept, the script's step runs, and
// by default the user answers it with Enter.
static void NullBoxShown(QsWindow* w)
{
    nullScript.lastBoxOwner = w->box->owner;
    nullScript.lastBoxText = w->box->text;
    nullScript.lastBoxCaption = w->title;
    nullScript.lastBoxType = w->box->type;
    if (nullScript.onMessageBox)
        nullScript.onMessageBox(w);
    if (nullScript.answerBoxes)
        QueueKeyTap(w, VK_RETURN, 0x1C, '\r');
}

// The driver's LoadPixelFormats: the script's list.
static void NullLoadPixelFormats(std::vector<QsPixelFormat>* formats)
{
    NullLog("LoadPixelFormats");
    *formats = nullScript.formats;
}

// The driver's SetPixelFormat.
static bool NullSetPixelFormat(QsWindow* w, int format)
{
    NullLog("SetPixelFormat %ld %d", NativeNumber(w->native), format);
    return !nullScript.refuseFormat;
}

// The driver's RealizePalette.
static UINT NullRealizePalette(QsWindow* w, const std::vector<PALETTEENTRY>& entries)
{
    NullLog("RealizePalette %ld %zu", NativeNumber(w->native), entries.size());
    return nullScript.realized;
}

// The driver's CreateContext: a number stands for the context.
static void* NullCreateContext(QsWindow* w)
{
    NullLog("CreateContext %ld format=%d", NativeNumber(w->native), w->pixelFormat);
    if (nullScript.refuseContext)
        return nullptr;
    return reinterpret_cast<void*>(static_cast<intptr_t>(nextNative++));
}

// The driver's MakeCurrent.
static bool NullMakeCurrent(QsWindow* w, void* context)
{
    if (!context) {
        NullLog("MakeCurrent none");
        return true;
    }
    NullLog("MakeCurrent %ld on %ld", NativeNumber(context), NativeNumber(w->native));
    return !nullScript.refuseMakeCurrent;
}

// The driver's DeleteContext.
static void NullDeleteContext(void* context)
{
    NullLog("DeleteContext %ld", NativeNumber(context));
}

// The driver's SwapBuffers.
static bool NullSwapBuffers(QsWindow* w)
{
    NullLog("SwapBuffers %ld", NativeNumber(w->native));
    return true;
}

// The swap-interval function the script may offer.
static BOOL SwapInterval(int interval)
{
    NullLog("wglSwapIntervalEXT %d", interval);
    return TRUE;
}

// The driver's GetProcAddress: the swap interval, when the script offers it.
static PROC NullGetProcAddress(const char* name)
{
    NullLog("GetProcAddress %s", name);
    if (nullScript.swapControl && std::strcmp(name, "wglSwapIntervalEXT") == 0)
        return reinterpret_cast<PROC>(reinterpret_cast<void (*)(void)>(&SwapInterval));
    return nullptr;
}

// The driver's ExitProcess: the test catches it.
[[noreturn]] static void NullExitProcess(UINT exitCode)
{
    NullLog("ExitProcess %u", exitCode);
    throw NullProcessExit{exitCode};
}

const QsDriver qsNullDriver = {
    "null",
    NullOpen,
    NullClose,
    NullScreenRect,
    NullCreateWindow,
    NullShowWindow,
    NullPlaceWindow,
    NullDestroyWindow,
    NullSetCapture,
    NullPumpEvents,
    NullWaitEvents,
    NullBoxScale,
    NullMeasureText,
    NullPaintBox,
    NullLoadPixelFormats,
    NullSetPixelFormat,
    NullRealizePalette,
    NullCreateContext,
    NullMakeCurrent,
    NullDeleteContext,
    NullSwapBuffers,
    NullGetProcAddress,
    NullExitProcess,
};

void StartNullDriver(void)
{
    QsStopCore();
    nullScript = NullScript();
    nextNative = 1;
    nextBoxNative = kNullBoxNative;
    QsStartCore(&qsNullDriver);
    nullScript.calls.clear();
}
