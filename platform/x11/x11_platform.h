// Private to the X11 driver: its one state record and the helpers its files
// share. The program never sees this header; it sees win32_subset.h only,
// and the core sees the driver through its table (qsX11Driver).
#ifndef QUELLSPAN_PLATFORM_X11_X11_PLATFORM_H
#define QUELLSPAN_PLATFORM_X11_X11_PLATFORM_H

#include "platform/win32/win32_driver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xft/Xft.h>
#include <GL/glx.h>

#include <bitset>
#include <deque>
#include <map>
#include <string>
#include <vector>

// The X side of a window record (QsWindow::native).
struct QsX11Window {
    Window xwin;
    Visual* visual;  // fixed when the X window is created
    int depth;
    int visualClass;    // TrueColor, PseudoColor, ...
    Colormap colormap;  // ours to free, or None when the parent's is used
};

// One pixel format's GLX side: a frame-buffer configuration that can draw to
// a window, with its visual. Format n is qsX11.formats[n - 1], as in the core.
struct QsX11Format {
    GLXFBConfig config;
    XVisualInfo visual;
};

// The message box's font at one scale (x11_message_box.cpp): Xft's, or the
// server's "fixed" where fontconfig has no font at all.
struct QsX11BoxFont {
    XftFont* xft = nullptr;
    XFontStruct* core = nullptr;
    int ascent = 0, descent = 0;
    double scale = 0;
};

// The driver's whole state.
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
    // The keys down (by X key code), so that a held key's presses go up as
    // repeats; forgotten when the focus leaves, as their releases go elsewhere,
    // and read from the server's key map at the start and when the focus
    // comes, so that a key held since before counts as held.
    std::bitset<256> keysDown;
    // The server sends a held key as presses only (XkbSetDetectableAutoRepeat);
    // without it, as release/press pairs with one time stamp.
    bool detectableRepeat = false;

    // Protocol errors are reported on stderr, except between
    // QsX11TrapErrors and QsX11ReleaseErrors, where a handler of their own
    // collects them.
    int (*previousErrorHandler)(Display*, XErrorEvent*) = nullptr;
    int trappedError = 0;

    bool haveGlx = false;
    std::vector<QsX11Format> formats;  // as the core numbers them
    bool loadingFormats = false;

    Cursor arrowCursor = None;

    QsX11BoxFont boxFont;
    std::map<uint32_t, unsigned long> boxColors;  // 0xRRGGBB to pixel values
};

extern QsX11State qsX11;

// The driver's table for the core (x11_display.cpp).
extern const QsDriver qsX11Driver;

// Opening and closing the connection (x11_display.cpp), with the core
// started on it and stopped. The driver's Open and the tests use these;
// everything else assumes an open display.
bool QsX11OpenDisplay(const char* name);
void QsX11CloseDisplay(void);

// Collects protocol errors instead of reporting them, for requests that may
// fail; QsX11ReleaseErrors waits for the server and gives the first error
// code collected, or 0 (Success). Traps do not nest.
void QsX11TrapErrors(void);
int QsX11ReleaseErrors(void);

// Finds the primary monitor again and keeps it in qsX11.primary.
const QsRect& QsX11UpdatePrimaryMonitor(void);

// Looks up the window record of an X window, or null.
QsWindow* QsX11FindWindow(Window xwin);
// The X side of a live window, or null.
QsX11Window* QsX11Native(HWND hwnd);
// The X window of a live window, or None.
Window QsX11WindowOf(HWND hwnd);
// Creates the X window for a record with the given visual and sets every
// property the window manager reads (x11_window.cpp); false when the server
// refused it. The old X window, if any, is left to the caller.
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

// A point of the root window in Win32 screen coordinates.
POINT QsX11ScreenPoint(int rootX, int rootY);

// Keys (x11_keys.cpp).
// Reads which modifier bits Alt sets; again after the keyboard mapping changes.
void QsX11LoadModifiers(void);
// Hands a key event up to the core with its virtual key, modifiers and character.
void QsX11OnKey(QsWindow* w, XKeyEvent& e);
// Takes the keys down from a key map as the server gives it (a bit per key
// code, 32 bytes; the first byte, of key codes below 8, is not used).
void QsX11SetKeysDown(const char keys[32]);

// The driver's entries (x11_window.cpp, x11_events.cpp, x11_wgl.cpp,
// x11_message_box.cpp); see QsDriver.
bool QsX11CreateWindow(QsWindow* w);
void QsX11ShowWindow(QsWindow* w, bool show);
void QsX11PlaceWindow(QsWindow* w, int flags);
void QsX11DestroyWindow(QsWindow* w);
void QsX11SetCapture(QsWindow* w);
void QsX11PumpEvents(void);
void QsX11WaitEvents(void);
double QsX11BoxScale(void);
QsTextExtent QsX11MeasureText(const std::string& line, double scale);
void QsX11PaintBox(QsWindow* w, double scale, const std::vector<QsBoxItem>& items);
// Lets go of the box's font and colours when the connection closes.
void QsX11ForgetBoxFont(void);
void QsX11LoadPixelFormats(std::vector<QsPixelFormat>* formats);
bool QsX11SetPixelFormat(QsWindow* w, int format);
UINT QsX11RealizePalette(QsWindow* w, const std::vector<PALETTEENTRY>& entries);
void* QsX11CreateContext(QsWindow* w);
bool QsX11MakeCurrent(QsWindow* w, void* context);
void QsX11DeleteContext(void* context);
bool QsX11SwapBuffers(QsWindow* w);
PROC QsX11GetProcAddress(const char* name);
// Forgets the GLX formats when the connection closes.
void QsX11ForgetPixelFormats(void);

#endif
