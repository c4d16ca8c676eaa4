// Private to the X11 layer: its one state record and the helpers its files
// share. The program never sees this header; it sees win32_subset.h only.
#ifndef QUELLSPAN_PLATFORM_X11_X11_PLATFORM_H
#define QUELLSPAN_PLATFORM_X11_X11_PLATFORM_H

#include "platform/x11/win32_subset.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

#include <deque>
#include <string>
#include <vector>

// Win32 values the layer produces but the program never names: it passes
// these messages on to DefWindowProcA, which acts on them here as on Windows.
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSCOMMAND 0x0112
#define SC_CLOSE 0xF060

// Virtual keys beyond the three the program names (see x11_keys.cpp).
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B

// The fields of a key message's lParam.
const LPARAM kKeyRepeatCount = 1;                    // bits 0-15: always one press here
const int kKeyScanCodeShift = 16;                    // bits 16-23: the X key code
const LPARAM kKeyContextCode = LPARAM(1) << 29;      // Alt was held down
const LPARAM kKeyPreviousState = LPARAM(1) << 30;    // the key was down before
const LPARAM kKeyTransitionState = LPARAM(1) << 31;  // the key is being released
// NOTE: Windows works out a WM_KEYDOWN's character inside TranslateMessage;
// X knows it only from the event, so it rides along in the upper half of
// lParam, which Win32 leaves unused (see x11_keys.cpp).
const int kKeyCharShift = 32;
static_assert(sizeof(LPARAM) * 8 >= kKeyCharShift + 8, "the key's character rides in lParam's upper half");

// A registered window class (RegisterClassA keeps a copy of the record).
struct QsWindowClass {
    std::string name;
    WNDCLASSA wc;
};

// A window's device context. Every window owns exactly one, as with
// CS_OWNDC; GetDC(NULL) gives the screen's.
struct QsDeviceContext {
    QsWindow* window;
    HPALETTE palette;
};

struct QsWindow {
    Window xwin;
    WNDPROC proc;
    std::string title;
    std::string className;
    DWORD style;
    int x, y;           // the outer top-left corner, in root coordinates
    int width, height;  // the X window's size: the client area
    // The window manager's frame around the X window, zero without one.
    // Win32 sizes are outer sizes: client plus frame.
    int frameLeft, frameRight, frameTop, frameBottom;
    HICON icon;
    HCURSOR cursor;
    Visual* visual;  // fixed when the X window is created
    int depth;
    int visualClass;    // TrueColor, PseudoColor, ...
    Colormap colormap;  // ours to free, or None when the parent's is used
    int pixelFormat;    // 0 until SetPixelFormat
    bool mapped;
    bool needsPaint;  // the update region is not empty
    bool destroying;  // WM_DESTROY is being sent
    bool destroyed;
    QsDeviceContext dc;
};

struct QsGlContext {
    GLXContext glx;
    int pixelFormat;
};

struct QsPalette {
    std::vector<PALETTEENTRY> entries;
};

struct QsIcon {
    int width, height;
    const uint32_t* argb;
};

struct QsCursor {
    unsigned int shape;  // X font cursor shape
};

// One pixel format: a GLX frame-buffer configuration that can draw to a
// window, with its visual and the descriptor the Win32 calls hand out.
struct QsPixelFormat {
    GLXFBConfig config;
    XVisualInfo visual;
    PIXELFORMATDESCRIPTOR descriptor;
    int samples;
    bool slow;
};

// A rectangle of the X screen, in root coordinates.
struct QsRect {
    int x, y, width, height;
};

// The layer's whole state.
struct QsX11State {
    Display* display = nullptr;
    int screen = 0;
    Window root = None;
    std::string displayName;
    std::string programName = "quellspan";

    Atom wmProtocols = None;
    Atom wmDeleteWindow = None;
    Atom netWmPing = None;
    Atom netWmName = None;
    Atom netWmIcon = None;
    Atom netWmPid = None;
    Atom netWmWindowType = None;
    Atom netWmWindowTypeDialog = None;
    Atom netWmWindowTypeNormal = None;
    Atom netActiveWindow = None;
    Atom netSupportingWmCheck = None;
    Atom netSupported = None;
    Atom netFrameExtents = None;
    Atom netRequestFrameExtents = None;
    Atom utf8String = None;
    Atom resourceManager = None;

    // The monitor Windows would call primary. Its top-left corner is the
    // origin of the Win32 screen coordinates.
    QsRect primary = {0, 0, 0, 0};

    // Modifier bits of the state of key events (x11_keys.cpp).
    unsigned int altMask = 0;  // the bits Alt_L/Alt_R set, AltGr's excluded
    bool altAlone = false;     // Alt is down and no other key went down since

    // Protocol errors are reported on stderr, except between
    // QsX11TrapErrors and QsX11ReleaseErrors, where a handler of their own
    // collects them.
    int (*previousErrorHandler)(Display*, XErrorEvent*) = nullptr;
    int trappedError = 0;

    std::vector<QsWindowClass> classes;
    std::vector<QsWindow*> windows;  // destroyed ones stay until shutdown
    QsDeviceContext screenDc = {nullptr, nullptr};

    // Posted messages come before input, as on Windows.
    std::deque<MSG> posted;
    std::deque<MSG> input;
    bool quitPending = false;
    int quitCode = 0;

    QsWindow* capture = nullptr;

    bool formatsLoaded = false;
    bool haveGlx = false;
    std::vector<QsPixelFormat> formats;  // format n is formats[n - 1]
    QsGlContext* current = nullptr;

    Cursor arrowCursor = None;
    std::deque<QsIcon> icons;  // loaded icons; a deque keeps their addresses
};

extern QsX11State qsX11;

// Where a message box puts its parts, in pixels of the box window. Every
// size follows the measured text and the screen's DPI.
struct QsBoxLayout {
    int width, height;
    int textX, textY;  // the first line's baseline starts here
    int lineHeight;
    int markX, markY, markSize;  // the error mark, when there is one
    int buttonX, buttonY, buttonWidth, buttonHeight;
    int labelX, labelY;  // baseline start of the button's "OK"
    double dpi;
};
// The layout MessageBoxA gives a text and type on this display now.
QsBoxLayout QsX11LayOutMessageBox(const char* text, UINT type);

// Opening and closing the connection (x11_display.cpp). The program's main()
// and the layer's tests use these; everything else assumes an open display.
bool QsX11OpenDisplay(const char* name);
void QsX11CloseDisplay(void);

// Collects protocol errors instead of reporting them, for requests that may
// fail; QsX11ReleaseErrors waits for the server and gives the first error
// code collected, or 0 (Success). Traps do not nest.
void QsX11TrapErrors(void);
int QsX11ReleaseErrors(void);

// Finds the primary monitor again and keeps it in qsX11.primary.
const QsRect& QsX11UpdatePrimaryMonitor(void);

// Looks up our window record for an X window, or null.
QsWindow* QsX11FindWindow(Window xwin);
// True while hwnd names a window that exists.
bool QsX11IsWindow(HWND hwnd);
// Creates the X window for a record with the given visual and sets every
// property the window manager reads (x11_window.cpp); false when the server
// refused it.
bool QsX11CreateXWindow(QsWindow* w, Visual* visual, int depth, int visualClass);
// Maps a window and waits until the server has mapped it.
void QsX11MapAndWait(Window xwin);
// Gives a mapped window the keyboard focus, through the window manager if one runs.
void QsX11Activate(Window xwin);
// Sets WM_NORMAL_HINTS: position and a fixed size (min = max).
void QsX11SetFixedSizeHints(Window xwin, int x, int y, int width, int height);
// Sets what a window manager reads of a top-level window: title, class hint,
// WM hints, fixed size, window type and process. The main window and the
// message box both use it.
void QsX11SetManagerHints(Window xwin, const std::string& title, Atom windowType, int x, int y, int width, int height);
// True when a window manager that follows the EWMH runs on the screen.
bool QsX11HaveWindowManager(void);
// Reads _NET_FRAME_EXTENTS into the window's frame; false when it is not set.
bool QsX11ReadFrameExtents(QsWindow* w);

// Keys (x11_keys.cpp).
// Reads which modifier bits Alt sets; again after the keyboard mapping changes.
void QsX11LoadModifiers(void);
// Turns a key event into WM_KEYDOWN/WM_KEYUP or, with Alt, WM_SYSKEYDOWN/
// WM_SYSKEYUP, appended to the input queue.
void QsX11PostKey(QsWindow* w, XKeyEvent& e);
// Appends a message made from an input event to the input queue.
void QsX11PostInput(QsWindow* w, UINT message, WPARAM wParam, LPARAM lParam, Time time, int rootX, int rootY);

// Pixel formats (x11_wgl.cpp).
void QsX11LoadPixelFormats(void);
void QsX11ForgetPixelFormats(void);

// Messages (x11_messages.cpp).
void QsX11PurgeMessages(QsWindow* w);
// Reads every event the connection holds without blocking and turns it into
// messages.
void QsX11DrainEvents(void);

#endif
