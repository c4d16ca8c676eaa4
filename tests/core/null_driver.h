// A scripted driver for the Win32 core: no window system at all. It records
// every call the core makes down to it, answers as the script says, and runs
// the script's steps where a real driver would read or wait for events, so
// that the core's rules (and the program over them) run with no display.
#ifndef QUELLSPAN_TESTS_CORE_NULL_DRIVER_H
#define QUELLSPAN_TESTS_CORE_NULL_DRIVER_H

#include "platform/win32/win32_driver.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Thrown by the driver's ExitProcess: the process would end here.
struct NullProcessExit {
    UINT code;
};

// Thrown by the driver's WaitEvents when the script has nothing more to
// bring: the real call would wait for ever.
struct NullDriverStuck {};

struct NullScript {
    std::vector<std::string> calls;  // one line per call down, in order
    // Also given every line of the log when set (a test's own log of calls).
    std::function<void(const std::string&)> echo;
    QsRect screen = {0, 0, 1920, 1080};
    // The frame the window system would draw around every window.
    int frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
    bool refuseWindows = false;      // CreateWindow fails for the program's windows
    bool refuseBoxes = false;        // CreateWindow fails for message boxes
    bool refuseFormat = false;       // SetPixelFormat fails
    bool refuseContext = false;      // CreateContext fails
    bool refuseMakeCurrent = false;  // MakeCurrent with a context fails
    bool swapControl = true;         // wglSwapIntervalEXT is offered
    UINT realized = 0;               // what RealizePalette answers
    std::vector<QsPixelFormat> formats;
    // Events the window system has sent: PumpEvents runs each once, in order.
    std::deque<std::function<void()>> events;
    // Runs inside WaitEvents (with the number of waits so far); it should
    // bring an event, or the driver gives up with NullDriverStuck.
    std::function<void(int)> onWait;
    int waits = 0;
    // Message boxes. Their windows are numbered from kNullBoxNative on, apart
    // from the program's. When one is shown, what it was given is kept, the
    // script's step runs (with the box's window), and then, unless the
    // script answers boxes itself, the user presses and releases Enter on it.
    std::function<void(HWND)> onMessageBox;
    bool answerBoxes = true;
    std::string lastBoxText, lastBoxCaption;
    UINT lastBoxType = 0;
    HWND lastBoxOwner = nullptr;
    // The scale the driver gives boxes, and what it painted last.
    double boxScale = 1.0;
    std::vector<QsBoxItem> lastBoxPaint;
};

// The first native number of a message box's window.
const int kNullBoxNative = 1001;

// The driver's box font: every character kNullCharWidth wide, kNullAscent
// above the baseline and kNullDescent below, times the scale.
const int kNullCharWidth = 7, kNullAscent = 11, kNullDescent = 3;

extern NullScript nullScript;
extern const QsDriver qsNullDriver;

// Stops the core, gives the driver a fresh script and starts the core on it.
void StartNullDriver(void);
// Appends a line to the call log (the tests' stand-ins use it too).
void NullLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True when a logged line starts with the prefix; how many do.
bool NullCalled(const std::string& prefix);
int NullCountCalls(const std::string& prefix);

// A described format with the sizes given, RGBA, for windows and OpenGL.
QsPixelFormat NullFormat(DWORD flags, int colorBits, int depthBits, int stencilBits = 0, int alphaBits = 0);

#endif
